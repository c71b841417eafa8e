// Malformed partition tables and malformed scripts: hibernest-diskpart ends with
// an error status and words that say what is wrong, and the image stays byte for
// byte as it was. The images are laid out by sfdisk and then damaged in place.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>

#include "disk/tests/DiskImages.h"

namespace hibernest {
namespace {

using images::CommandResult;
using images::ImageContent;
using images::Quoted;
using images::ScratchFolder;
using images::Sfdisk;
using images::Shell;

// Opening for both reading and writing keeps the content of the file; opening for writing alone
// would empty it. The file must exist already, and the bytes replace those at the offset without
// moving the rest.
void Poke(const std::string& path, std::uint64_t offset, const std::string& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Puts the lowest byte first whatever the byte order of the machine, as the partition entry needs:
// 4096, or 0x1000, becomes 00 10 00 00.
std::string Le32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
  return s;
}

// An MBR partition slot (1 to 4) with a type, start and size in sectors.
void MbrSlot(const std::string& path, int slot, std::uint8_t type, std::uint32_t start,
             std::uint32_t size) {
  std::string entry(16, '\0');
  entry[4] = static_cast<char>(type);
  entry.replace(8, 4, Le32(start));
  entry.replace(12, 4, Le32(size));
  // Slots count from 1, so slot 2 lies at 446 + 16 = 462. The boot signature is written as well,
  // so that the sector counts as an MBR whatever was there before. Bytes of the entry that are not
  // set stay zero.
  Poke(path, 446 + 16 * static_cast<std::uint64_t>(slot - 1), entry);
  Poke(path, 510, "\x55\xaa");
}

struct ImageCase {
  const char* Name;
  int Megabytes;
  const char* Layout;                       // sfdisk script, or nullptr for none
  void (*Damage)(const std::string& path);  // then this
  const char* Script;
  const char* Says;  // part of the error
};

// On an intact table of these images this script would find room and write. That it fails
// therefore comes from the damage, and a table wrongly accepted would show as a changed image.
const char* const kCreate = "select disk 0\ncreate partition primary size=1\n";
const char* const kGpt = "label: gpt\nstart=1M, size=8M\nstart=20M, size=8M\n";
const char* const kMbr = "label: dos\nstart=1M, size=8M, type=83\n";

// The first partition covers sectors 2048 to 18431, so a second one at 4096 overlaps it. Sector
// 65536 is at 32 MB, and 1 << 20 sectors are 512 MB, far past the end of a 64 MB image. Cutting
// the GPT image to 40 MB removes the backup header and leaves the main one pointing past the end.
const ImageCase kImages[] = {
    {"MbrOverlappingPartitions", 64, kMbr,
     [](const std::string& p) { MbrSlot(p, 2, 0x83, 4096, 8192); }, kCreate,
     "partition 1 and partition 2 overlap"},
    {"MbrPartitionPastTheEnd", 64, kMbr,
     [](const std::string& p) { MbrSlot(p, 2, 0x83, 65536, 1 << 20); }, kCreate,
     "ends past the last usable sector"},
    {"MbrZeroLengthPartitionBetween", 64, kMbr,
     [](const std::string& p) { MbrSlot(p, 2, 0x83, 40960, 0); }, kCreate,
     "partition 2 has no size"},
    {"GptBothHeadersDamaged", 64, kGpt,
     [](const std::string& p) {
       // The main header is in the second sector and its copy in the last one. Both are
       // overwritten, since one intact header would make it a different case.
       Poke(p, 512, std::string(512, '\xff'));
       Poke(p, 64 * 1048576 - 512, std::string(512, '\xff'));
     },
     kCreate, "both GPT headers"},
    {"GptImageTruncated", 64, kGpt,
     [](const std::string& p) { Shell("truncate -s 40M " + Quoted(p)); }, kCreate,
     "both GPT headers are damaged"},
    {"MbrOverStaleGpt", 64, kGpt,
     [](const std::string& p) {
       // The two entries cover the same areas as the partitions of kGpt, at 1 and 20 MB with 8 MB
       // each. They replace the protective entry while both GPT headers stay, so the disk carries
       // two tables that both look usable.
       MbrSlot(p, 1, 0x83, 2048, 16384);
       MbrSlot(p, 2, 0x07, 40960, 16384);
     },
     kCreate, "an MBR over a GPT"},
};

struct ScriptCase {
  const char* Name;
  std::string Script;
};

// The huge size has 23 digits and does not fit in 64 bits. 4294967295 is the largest 32-bit value
// and would overflow if turned into bytes or sectors in 32 bits. The script with a NUL is given
// with its length, because a string built from a plain literal would end at that character.
const ScriptCase kScripts[] = {
    {"HugeSize", "select disk 0\ncreate partition primary size=99999999999999999999999\n"},
    {"SizeBeyondTheDisk", "select disk 0\ncreate partition primary size=4294967295\n"},
    {"SizeZero", "select disk 0\ncreate partition primary size=0\n"},
    {"NegativeSize", "select disk 0\ncreate partition primary size=-5\n"},
    {"NegativeShrink", "select disk 0\nselect partition 2\nshrink desired=-8\n"},
    {"MissingValue", "select disk 0\ncreate partition primary size=\n"},
    {"MissingDiskNumber", "select disk\ncreate partition primary size=1\n"},
    {"NegativeDisk", "select disk -1\ncreate partition primary size=1\n"},
    {"HugePartitionNumber", "select disk 0\nselect partition 99999999999999\ndelete partition\n"},
    {"LongLine",
     "select disk 0\ncreate partition primary size=1 " + std::string(200000, 'x') + "\n"},
    {"NulInLine", std::string("select disk 0\ncreate partition\0 primary size=1\n", 46)},
    {"UnknownCommand", "select disk 0\nformat everything\n"},
};

class MalformedInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running at all, so a machine without the tool
    // reports a skipped test and not a failed one.
    if (!images::HasTool("sfdisk")) GTEST_SKIP() << "needs sfdisk";
  }
  CommandResult Run(const std::string& image, const std::string& script) {
    const std::string path = folder.Path() + "/script.txt";
    // The stream is a temporary that closes at the end of this statement, so the script is
    // complete on disk before the program starts. Binary mode keeps every byte as given.
    std::ofstream(path, std::ios::binary) << script;
    // Backups go to the scratch folder and not to the folder of the system. Error output is joined
    // to normal output, so Output holds the messages the tests look for.
    return Shell("HIBERNEST_BACKUP_DIR=" + Quoted(folder.Path() + "/backups") + " " +
                 Quoted(HIBERNEST_DISKPART) + " /S " + Quoted(path) + " --disk " + Quoted(image) +
                 " 2>&1");
  }
  ScratchFolder folder;
};

TEST_F(MalformedInputTest, MalformedImagesAreRefusedWithoutAWrite) {
  for (const ImageCase& c : kImages) {
    SCOPED_TRACE(c.Name);
    const std::string image = folder.Image(std::string(c.Name) + ".img", c.Megabytes);
    if (c.Layout != nullptr) {
      ASSERT_TRUE(Sfdisk(image, c.Layout));
    }
    c.Damage(image);
    // Taken after the damage, so the comparison covers only what the program did.
    const std::string before = ImageContent(image);
    const CommandResult run = Run(image, c.Script);
    EXPECT_NE(run.Exit, 0) << run.Output;
    EXPECT_NE(run.Output.find(c.Says), std::string::npos) << run.Output;
    // Compares inside EXPECT_TRUE because EXPECT_EQ would print both images, 64 MB each, on a
    // failure.
    EXPECT_TRUE(ImageContent(image) == before) << "the image changed";
  }
}

TEST_F(MalformedInputTest, MalformedScriptsAreRefusedWithoutAWrite) {
  const std::string image = folder.Image("gpt.img", 64);
  ASSERT_TRUE(Sfdisk(image, kGpt));
  // One image serves all the scripts, as none of them may change it. If one did, the cases after
  // it would fail too, so look at the first failure.
  const std::string before = ImageContent(image);
  for (const ScriptCase& c : kScripts) {
    SCOPED_TRACE(c.Name);
    const CommandResult run = Run(image, c.Script);
    EXPECT_NE(run.Exit, 0) << run.Output.substr(0, 2000);
    EXPECT_FALSE(run.Output.empty());
    // Mainly for the script with 200000 characters in one line: the message has to shorten what it
    // quotes.
    EXPECT_LT(run.Output.size(), 4096u) << "the error repeats the input at length";
    EXPECT_TRUE(ImageContent(image) == before) << "the image changed";
  }
}

// More than 128 entries: a GPT whose entry array has room for 256, with 130
// partitions, is read whole; a new partition goes into entry 131 and every
// other entry stays.
TEST_F(MalformedInputTest, GptWithMoreThan128EntriesIsReadWhole) {
  if (!images::HasTool("sgdisk")) GTEST_SKIP() << "needs sgdisk";
  const std::string image = folder.Image("many.img", 256);
  std::string layout = "label: gpt\ntable-length: 256\n";
  for (int i = 0; i < 130; ++i) layout += "size=1M\n";
  ASSERT_TRUE(Sfdisk(image, layout));
  // Selecting partition 130 works only if the entries past the usual 128 were read.
  const CommandResult run = Run(image, "select disk 0\nselect partition 130\nlist partition\n");
  EXPECT_EQ(run.Exit, 0) << run.Output;
  EXPECT_NE(run.Output.find("130"), std::string::npos) << run.Output;
  const CommandResult created = Run(image, kCreate);
  EXPECT_EQ(created.Exit, 0) << created.Output;
  const auto table = images::SfdiskJson(image);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->Partitions.size(), 131u);
  EXPECT_EQ(images::VerifyProblems(image), "");
}

}  // namespace
}  // namespace hibernest
