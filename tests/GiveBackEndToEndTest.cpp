// Proves that hibernest --delete finishes a delete that a cut left between its two steps: the
// hibernation partition gone, its space not yet given back, the note of the change in progress
// naming the partition to extend. How: a GPT image whose partition 3 is deleted by hand with
// sfdisk, the note written as the cut left it, the built program with the real interpreter, and
// sfdisk, sgdisk and e2fsck (with the checksums of the files) on the image afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "disk/tests/DiskImages.h"
#include "tests/FileSystemImages.h"

namespace hibernest::images {
namespace {

constexpr std::uint64_t kMiB = 1048576;
// An EFI system partition, an ext4 of 150 MiB, and the hibernation partition of 48 MiB after it.
const std::string kLayout =
    "label: gpt\n"
    "start=2048, size=32MiB, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B\n"
    "start=67584, size=150MiB, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n"
    "start=374784, size=48MiB, type=D3BFE2DE-3DAF-11DF-BA40-E3A556D89593\n";
constexpr std::uint64_t kExt4Offset = 67584 * 512;

struct GiveBackCase {
  const char* name;
  std::uint64_t notedOffset;  // where the note says partition 2 lies
  int exit;
  std::string report;         // the JSON line on standard output
  std::uint64_t ext4SizeMiB;  // partition 2 and its ext4 afterwards
};

class GiveBackEndToEnd : public ::testing::TestWithParam<GiveBackCase> {
 protected:
  void SetUp() override {
    const std::string missing = FileSystemToolsMissing(folder.Path());
    if (!missing.empty()) GTEST_SKIP() << missing;
  }

  // Partition 2's length in bytes as sfdisk reads it; 0 when there is none.
  std::uint64_t Ext4PartitionLength() const {
    const auto table = SfdiskJson(image);
    if (table) {
      for (const auto& p : table->Partitions) {
        if (p.Number == 2 && p.Start * 512 == kExt4Offset) return p.Size * 512;
      }
    }
    return 0;
  }

  ScratchFolder folder;
  std::string image = folder.Image("disk.img", 320);
  std::string state = folder.Path() + "/state";
};

TEST_P(GiveBackEndToEnd, DeleteGivesTheSpaceBackToThePartitionNoted) {
  const GiveBackCase& c = GetParam();
  ASSERT_TRUE(Sfdisk(image, kLayout));
  const std::string mountPoint = folder.Path() + "/mnt";
  const std::string sums = folder.Path() + "/sums";
  ASSERT_EQ(FillFileSystem(image, kExt4Offset, 150 * kMiB, false, mountPoint, sums), "");
  // The cut: the delete step has ended, the give-back has begun and not ended.
  ASSERT_EQ(Shell("sfdisk -q --no-reread --no-tell-kernel --delete " + Quoted(image) + " 3").Exit,
            0);
  ::mkdir(state.c_str(), 0700);
  const std::string note =
      "disk: " + image +
      "\nchange: Delete\nwhat: of the hibernation partition (partition 3, 48 MB)\n"
      "done: deleted partition 3\ndoing: giving the 48 MB back to partition 2\n"
      "way out: To finish it, extend partition 2 into the 48 MB of free space after it.\n"
      "give back: 2 " +
      std::to_string(c.notedOffset) + " 48\n";
  std::ofstream(state + "/change-in-progress") << note;
  const std::string before = ImageContent(image);

  const std::string report = folder.Path() + "/report", errors = folder.Path() + "/errors";
  const CommandResult run =
      Shell("{ HIBERNEST_STATE_DIR=" + Quoted(state) +
            " HIBERNEST_BACKUP_DIR=" + Quoted(folder.Path() + "/backups") + " " +
            folder.ProgramEnvironment() + " " + Quoted(HIBERNEST_PROGRAM) + " --disk " +
            Quoted(image) + " --delete --json >" + Quoted(report) + " 2>" + Quoted(errors) + "; }");
  EXPECT_EQ(run.Exit, c.exit) << run.Output << ReadBytes(errors);
  EXPECT_EQ(ReadBytes(report), c.report + "\n") << ReadBytes(errors);

  const bool finished = c.exit == 0;
  if (finished) {
    EXPECT_NE(ReadBytes(errors).find("Delete again to finish it: that gives the 48 MB back to "
                                     "partition 2."),
              std::string::npos)
        << ReadBytes(errors);
  } else {
    EXPECT_EQ(ImageContent(image), before);
  }
  // The note goes with the change it finished, and stays with one it did not.
  EXPECT_EQ(ReadBytes(state + "/change-in-progress"), finished ? "" : note);
  EXPECT_EQ(VerifyProblems(image), "");
  const auto table = SfdiskJson(image);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->Partitions.size(), 2u);
  EXPECT_EQ(Ext4PartitionLength(), c.ext4SizeMiB * kMiB);
  EXPECT_EQ(FileSystemProblems(image, kExt4Offset, c.ext4SizeMiB * kMiB, false, mountPoint, sums),
            "");
  // The ext4 fills its partition: it was grown with it.
  Loop loop(image, kExt4Offset, c.ext4SizeMiB * kMiB);
  ASSERT_FALSE(loop.Path().empty());
  const CommandResult blocks =
      Shell("dumpe2fs -h " + Quoted(loop.Path()) +
            " 2>/dev/null | awk -F: '/^Block count/{n=$2} /^Block size/{s=$2} END{print n*s}'");
  EXPECT_EQ(blocks.Output, std::to_string(c.ext4SizeMiB * kMiB) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GiveBackEndToEnd,
    ::testing::Values(
        GiveBackCase{"AsTheCutLeftIt", kExt4Offset, 0,
                     "{\"result\":\"deleted\",\"changed\":true,\"spaceGivenBack\":true,"
                     "\"unallocatedMB\":0,\"status\":\"Deleting.....Done.\",\"reason\":\"\"}",
                     150 + 48},
        GiveBackCase{"ThePartitionNotWhereNoted", kExt4Offset + kMiB, 1,
                     "{\"result\":\"failed\",\"changed\":false,\"spaceGivenBack\":false,"
                     "\"unallocatedMB\":0,\"status\":\"\",\"reason\":\"hibernest: there is no "
                     "hibernation partition to delete\"}",
                     150}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace hibernest::images
