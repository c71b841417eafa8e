// hibernest-diskpart run as a process on sparse images: its words and status for
// every command's success and failures match tests/expected/ (paths, times and
// GUIDs masked), sfdisk's dump of the result is part of the expected text, both
// sfdisk and sgdisk find every table sound, and a failed run leaves the images
// byte for byte. A saved table put back with the documented dd loop restores it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "disk/tests/DiskImages.h"

namespace hibernest {
namespace {

using images::ImageContent;
using images::Quoted;
using images::ReadBytes;
using images::ScratchFolder;
using images::Sfdisk;
using images::Shell;
using images::VerifyProblems;

// One image to build: its size in MB, and the text fed to sfdisk to partition it. 256 MB is
// 268435456 bytes, the size the --expect-disk options name, so changing a size here means changing
// those options too.
struct ImageSpec {
  int Megabytes;
  const char* Layout;  // an sfdisk script; nullptr: no table at all
};

// The images a case may name, each made anew for every case.
const std::map<std::string, ImageSpec>& Images() {
  // Built on the first call and shared by the tests, so the references and iterators handed out
  // stay valid. The table identities and partition starts are fixed because the --expect options
  // repeat them.
  static const std::map<std::string, ImageSpec> images = {
      // 1: 1-33 MB; 2 extended 33-133 MB with 5 at 34-54 MB and 6 at 64-84 MB (its boot record
      // at 63 MB); 3: 133-153 MB; free from 153 MB.
      {"mbr.img",
       {256,
        "label: dos\nlabel-id: 0x1234abcd\nstart=1M, size=32M, type=83\nstart=33M, size=100M, "
        "type=5\nstart=133M, size=20M, type=7\nstart=34M, size=20M, type=83\nstart=64M, "
        "size=20M, type=82\n"}},
      // 1: 1-9 MB; 2 "data": 20-52 MB; free 9-20 MB and from 52 MB.
      {"gpt.img",
       {256,
        "label: gpt\nlabel-id: 6A8F3C1E-2B4D-4E5F-8A9B-0C1D2E3F4A5B\nfirst-lba: 2048\n"
        "start=1M, size=8M, uuid=11111111-2222-4333-8444-555555555555\n"
        "start=20M, size=32M, name=\"data\", uuid=21111111-2222-4333-8444-555555555555\n"}},
      {"full.img", {64, "label: dos\nlabel-id: 0x0000f011\nsize=1M\nsize=1M\nsize=1M\nsize=1M\n"}},
      {"plain.img", {64, "label: dos\nlabel-id: 0x00001a1e\nsize=8M, type=7\n"}},
      {"raw.img", {64, nullptr}},
  };
  return images;
}

// One run of the program and what must come of it. Options has a default, so rows that need no
// further arguments leave it out.
struct GoldenCase {
  const char* Name;
  // The position in this list is the number scripts use: with plain.img and mbr.img listed,
  // "select disk 1" means mbr.img.
  std::vector<std::string> Disks;  // image names; one not in Images() is a missing file
  const char* Script;
  int Status;
  // False does not mean success, only that the bytes are not compared: delete-twice ends with
  // status 3, but its first delete has already been written.
  bool Unchanged;                 // the run changes nothing at all
  // The last number of each option is in bytes. 20971520 is 20 MB, where partition 2 of gpt.img
  // starts, so that case passes. 35651584 is 34 MB, the start of partition 5 in mbr.img, while
  // partition 6 starts at 64 MB, so that case must stop with status 8.
  const char* Options = nullptr;  // further arguments: what the caller's scan saw
};

// Sizes are picked to sit on a limit. In gpt.img the gap from 9 to 20 MB takes size=11 exactly,
// while size=12 must go to 52 MB. In mbr.img a logical partition of 8 MB fits between 54 and 63 MB
// because its boot record takes the first MB; 10 MB must go after partition 6. Partition 5 can
// grow 9 MB, up to the next boot record at 63 MB, and partition 6 by 49 MB, to the extended end at
// 133 MB.
const GoldenCase kCases[] = {
    {"list",
     {"mbr.img", "gpt.img", "raw.img", "missing.img"},
     "list disk\nselect disk 0\nlist partition\nselect disk 1\nselect partition 2\nlist "
     "partition\nselect disk 2\nlist partition\nselect disk 1\nlist disk\n",
     0,
     true},
    {"select-no-such-disk", {"gpt.img"}, "select disk 1\n", 3, true},
    {"select-missing-disk", {"gpt.img", "missing.img"}, "select disk 1\n", 3, true},
    {"select-no-such-partition", {"gpt.img"}, "select disk 0\nselect partition 3\n", 3, true},
    {"no-disk-selected", {"gpt.img"}, "create partition primary size=1\n", 3, true},
    {"create-primary-first-fit",
     {"gpt.img"},
     "select disk 0\ncreate partition primary size=11\ncreate partition primary size=12\nlist "
     "partition\n",
     0,
     false},
    {"create-hibernest-gpt",
     {"gpt.img"},
     "select disk 0\r\ncreate partition primary size=64\r\n"
     "set id=D3BFE2DE-3DAF-11DF-BA40-E3A556D89593\r\nexit\r\n",
     0,
     false},
    {"create-hibernest-mbr",
     {"plain.img", "mbr.img"},
     "select disk 1\r\ncreate partition primary size=64\r\nset id=84 override\r\nexit\r\n",
     0,
     false},
    {"create-logical",
     {"mbr.img"},
     "select disk 0\ncreate partition logical size=8\ncreate partition logical size=10\nlist "
     "partition\n",
     0,
     false},
    {"create-no-room", {"gpt.img"}, "select disk 0\ncreate partition primary size=300\n", 4, true},
    {"create-no-free-slot",
     {"full.img"},
     "select disk 0\ncreate partition primary size=1\n",
     4,
     true},
    {"create-logical-no-extended",
     {"plain.img"},
     "select disk 0\ncreate partition logical size=1\n",
     4,
     true},
    {"create-logical-on-gpt",
     {"gpt.img"},
     "select disk 0\ncreate partition logical size=1\n",
     1,
     true},
    {"create-without-table",
     {"raw.img"},
     "select disk 0\ncreate partition primary size=1\n",
     1,
     true},
    {"set-id-then-wrong-form",
     {"mbr.img"},
     "select disk 0\nselect partition 3\nset id=0x0C\nset id=0c\nlist partition\n"
     "set id=D3BFE2DE-3DAF-11DF-BA40-E3A556D89593\n",
     1,
     false},
    {"set-id-hex-on-gpt",
     {"gpt.img"},
     "select disk 0\nselect partition 1\nset id=84 override\n",
     1,
     true},
    {"set-id-extended", {"mbr.img"}, "select disk 0\nselect partition 2\nset id=07\n", 1, true},
    {"shrink-without-file-system",
     {"gpt.img"},
     "select disk 0\nselect partition 2\nshrink desired=8\n",
     6,
     true},
    {"shrink-too-much",
     {"gpt.img"},
     "select disk 0\nselect partition 1\nshrink desired=8\n",
     6,
     true},
    {"extend-blank",
     {"gpt.img"},
     "select disk 0\nselect partition 1\nextend size=11\nselect partition 2\nextend\nlist "
     "partition\n",
     0,
     false},
    {"extend-logical-before-next-boot-record",
     {"mbr.img"},
     "select disk 0\nselect partition 5\nextend\nselect partition 6\nextend size=49\nlist "
     "partition\n",
     0,
     false},
    {"extend-no-room", {"mbr.img"}, "select disk 0\nselect partition 1\nextend\n", 4, true},
    {"extend-more-than-free",
     {"gpt.img"},
     "select disk 0\nselect partition 1\nextend size=12\n",
     4,
     true},
    {"delete-logical-renumbers",
     {"mbr.img"},
     "select disk 0\nselect partition 5\ndelete partition\nlist partition\n",
     0,
     false},
    {"delete-extended",
     {"mbr.img"},
     "select disk 0\nselect partition 2\ndelete partition override\n",
     1,
     true},
    {"delete-twice",
     {"gpt.img"},
     "select disk 0\nselect partition 2\ndelete partition\ndelete partition\n",
     3,
     false},
    {"syntax-error",
     {"gpt.img"},
     "select disk 0\ncreate partition primary size=10\nformat quick\n",
     2,
     true},
    {"stops-at-first-failure",
     {"gpt.img"},
     "select disk 0\ncreate partition primary size=4\nselect partition 9\ncreate partition "
     "primary size=4\n",
     3,
     false},
    // What the caller scanned: the same disk and partition pass; another table identity,
    // another size, or another partition under the number stops the script before a write.
    {"expect-as-scanned",
     {"gpt.img"},
     "select disk 0\nselect partition 2\ndelete partition\n",
     0,
     false,
     "--expect-disk 0:6A8F3C1E-2B4D-4E5F-8A9B-0C1D2E3F4A5B:268435456 --expect-partition "
     "0:2:20971520"},
    {"expect-disk-other-identity",
     {"plain.img", "mbr.img"},
     "select disk 1\ncreate partition primary size=8\n",
     8,
     true,
     "--expect-disk 1:0x1234abce:268435456"},
    {"expect-disk-other-size",
     {"mbr.img"},
     "select disk 0\ncreate partition primary size=8\n",
     8,
     true,
     "--expect-disk 0:0x1234abcd:536870912"},
    {"expect-partition-moved",
     {"mbr.img"},
     "select disk 0\nselect partition 6\ndelete partition\n",
     8,
     true,
     "--expect-disk 0:0x1234abcd:268435456 --expect-partition 0:6:35651584"},
};

// The path comes from the build as a macro. Run changes directory before starting the program, so
// a relative path would not be found. Callers quote it for the shell.
std::string Program() { return HIBERNEST_DISKPART; }

// Paths, times and random GUIDs made the same from run to run.
std::string Masked(std::string text, const std::string& folder) {
  // The search resumes at the replacement itself, so the folder must be neither empty nor part of
  // "<dir>", or the loop would not end.
  for (std::size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at)) {
    text.replace(at, folder.size(), "<dir>");
  }
  // Matches a dash, eight digits, T, six digits and Z. A counter such as "-2" after it is
  // swallowed too, so a name with and without one give the same text.
  static const std::regex time("-[0-9]{8}T[0-9]{6}Z(-[0-9]+)?");
  // Only values after ", uuid=" are masked. The table's label-id and the partition types stay
  // readable, so a changed identity or type still shows up as a difference.
  static const std::regex uuid(", uuid=[0-9A-F-]{36}");
  text = std::regex_replace(text, time, "-<time>");
  return std::regex_replace(text, uuid, ", uuid=<uuid>");
}

// GoogleTest makes a new fixture object for each case, so no case sees the images, script or
// backups of another.
class GoldenTest : public ::testing::TestWithParam<GoldenCase> {
 protected:
  // Makes the images of the case; their paths, relative to the scratch folder.
  std::vector<std::string> MakeImages(const std::vector<std::string>& disks) {
    for (const std::string& name : disks) {
      const auto image_ = Images().find(name);
      // A name without a spec gets no file but stays in the returned list, so the program is still
      // given a --disk that does not exist.
      if (image_ == Images().end()) continue;
      const std::string image = folder.Image(name, image_->second.Megabytes);
      if (image_->second.Layout != nullptr) {
        // EXPECT rather than ASSERT, since ASSERT returns without a value and this function has
        // one to return.
        EXPECT_TRUE(Sfdisk(image, image_->second.Layout));
      }
    }
    return disks;
  }

  // Runs inside the scratch folder so that the script and images can be given by bare name. The
  // arguments go to the shell unquoted, because they must split into separate words.
  images::CommandResult Run(const std::string& script, const std::string& arguments) {
    // Binary mode keeps the \r\n of some scripts as written. The unnamed stream is closed at the
    // end of this statement, so the script is complete before the program reads it.
    std::ofstream(folder.Path() + "/script.txt", std::ios::binary) << script;
    std::string command = "cd " + Quoted(folder.Path()) +
                          " && HIBERNEST_BACKUP_DIR=" + Quoted(folder.Path() + "/backups") + " " +
                          Quoted(Program()) + " " + arguments;
    // Error messages join the normal output, so the expected text covers both.
    return Shell(command + " 2>&1");
  }

  ScratchFolder folder;
};

TEST_P(GoldenTest, MatchesItsExpectedOutput) {
  const GoldenCase& c = GetParam();
  if (!images::HasTool("sfdisk") || !images::HasTool("sgdisk")) GTEST_SKIP() << "no sfdisk/sgdisk";
  const std::vector<std::string> disks = MakeImages(c.Disks);
  std::map<std::string, std::string> before;
  for (const std::string& disk : disks) {
    // The copy has to be taken before Run; it is what an unchanged image is compared with
    // afterwards.
    if (Images().count(disk) != 0) before[disk] = ImageContent(folder.Path() + "/" + disk);
  }
  std::string arguments = "/S script.txt";
  for (const std::string& disk : disks) arguments += " --disk " + disk;
  if (c.Options != nullptr) arguments += std::string(" ") + c.Options;
  const images::CommandResult run = Run(c.Script, arguments);
  // A wrong status does not end the test, so the difference in the text is reported as well.
  EXPECT_EQ(run.Exit, c.Status) << run.Output;

  std::string text = "$ hibernest-diskpart " + arguments + "\n" + run.Output + "exit status " +
                     std::to_string(run.Exit) + "\n";
  for (const std::string& disk : disks) {
    const auto image_ = Images().find(disk);
    // A missing file, or an image made without a table, has nothing for sfdisk to dump.
    if (image_ == Images().end() || image_->second.Layout == nullptr) continue;
    const std::string path = folder.Path() + "/" + disk;
    text += "--- sfdisk --dump " + disk + "\n" + Shell("sfdisk --dump " + Quoted(path)).Output;
    EXPECT_EQ(VerifyProblems(path), "") << disk;
    if (c.Unchanged) {
      // Compared inside EXPECT_TRUE so that a failure does not print two whole disk images.
      EXPECT_TRUE(ImageContent(path) == before[disk]) << disk << " changed";
    }
  }
  // Masked only once everything is joined, because the sfdisk dumps contain the full image path as
  // well.
  text = Masked(text, folder.Path());

  const std::string expectedPath = std::string(HIBERNEST_GOLDEN_DIR) + "/" + c.Name + ".out";
  // Setting the variable to any value, even an empty one, rewrites the expected file. The status
  // and table checks above have run by then, so their failures are still reported.
  if (std::getenv("HIBERNEST_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(expectedPath, std::ios::binary) << text;
    GTEST_SKIP() << "wrote " << expectedPath;
  }
  EXPECT_EQ(text, ReadBytes(expectedPath)) << "expected in " << expectedPath;
}

INSTANTIATE_TEST_SUITE_P(Commands, GoldenTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GoldenCase>& tested) {
                           // GoogleTest allows only letters, digits and underscores here, so
                           // delete-twice is listed as delete_twice. The expected file keeps the
                           // dash. Names must stay distinct after this change.
                           std::string name = tested.param.Name;
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

// The documented restore: every area listed in areas.txt written back from areas.bin with dd.
TEST(BackupRestoreTest, TheDocumentedLoopPutsTheSavedTableBack) {
  if (!images::HasTool("sfdisk") || !images::HasTool("dd")) GTEST_SKIP() << "no sfdisk/dd";
  struct Case {
    const char* image;
    const char* script;
  };
  // Each script makes several edits, so the restore has to undo them all together. In gpt.img the
  // new partition gets number 3 and, once 2 is deleted, can grow over the space that one held.
  const Case cases[] = {
      {"gpt.img",
       "select disk 0\ncreate partition primary size=5\nselect partition 2\ndelete "
       "partition\nselect partition 3\nextend\n"},
      {"mbr.img",
       "select disk 0\ncreate partition logical size=20\nselect partition 5\ndelete "
       "partition\ncreate partition primary size=30\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    ScratchFolder folder;
    const std::string image = folder.Image(c.image, Images().at(c.image).Megabytes);
    ASSERT_TRUE(Sfdisk(image, Images().at(c.image).Layout));
    const std::string table = Shell("sfdisk --dump " + Quoted(image)).Output;
    const std::string bytes = ImageContent(image);
    std::ofstream(folder.Path() + "/script.txt") << c.script;
    const std::string backups = folder.Path() + "/backups";
    const images::CommandResult run =
        Shell("HIBERNEST_BACKUP_DIR=" + Quoted(backups) + " " + Quoted(Program()) + " /S " +
              Quoted(folder.Path() + "/script.txt") + " --disk " + Quoted(image) + " 2>&1");
    ASSERT_EQ(run.Exit, 0) << run.Output;
    // Shows that the run did change the table; otherwise the comparison after the restore would
    // prove nothing.
    ASSERT_NE(Shell("sfdisk --dump " + Quoted(image)).Output, table);

    // One backup folder for the run, only this user may enter it.
    std::vector<std::filesystem::path> saved;
    for (const auto& entry : std::filesystem::directory_iterator(backups)) {
      saved.push_back(entry.path());
    }
    // Must stop the test on failure, since saved[0] is used from here on.
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_NE(run.Output.find(saved[0].string()), std::string::npos) << run.Output;
    // The mask keeps only the read, write and enter bits, so a set-group-ID bit inherited from the
    // parent folder does not matter.
    EXPECT_EQ(std::filesystem::status(saved[0]).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_NE(ReadBytes(saved[0].string() + "/areas.txt").find("# To put the table back"),
              std::string::npos);

    // Each line of areas.txt gives the offset on the disk, the length, the position in areas.bin
    // and a name, the first three in bytes. dd counts in blocks of 512, so offset 1048576 becomes
    // seek=2048. Without notrunc, dd would cut the image off after the area it writes. BACKUP and
    // DISK travel as environment variables because the script is in single quotes.
    const images::CommandResult restored =
        Shell("BACKUP=" + Quoted(saved[0].string()) + " DISK=" + Quoted(image) +
              " bash -c 'grep -v \"^#\" \"$BACKUP/areas.txt\" | "
              "while read -r offset bytes at name; do\n"
              "  dd if=\"$BACKUP/areas.bin\" of=\"$DISK\" bs=512 skip=$((at / 512)) "
              "seek=$((offset / 512)) count=$((bytes / 512)) conv=notrunc,fsync status=none\n"
              "done' 2>&1");
    ASSERT_EQ(restored.Exit, 0) << restored.Output;
    EXPECT_EQ(Shell("sfdisk --dump " + Quoted(image)).Output, table);
    EXPECT_EQ(VerifyProblems(image), "");
    // A GPT is put back byte for byte; on MBR a new logical partition's boot
    // record stays behind in what is free space again, reached from nowhere.
    if (std::string(c.image) == "gpt.img") {
      EXPECT_TRUE(ImageContent(image) == bytes);
    }
  }
}

}  // namespace
}  // namespace hibernest
