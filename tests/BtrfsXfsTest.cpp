// btrfs shrinks and grows, XFS only grows: on an image file (through the
// program's own loop device), on a block device and mounted on it (online).
// Each time btrfs check / xfs_repair -n, the checksums and sfdisk/sgdisk agree.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "disk/tests/DiskImages.h"
#include "tests/BlockDevices.h"
#include "tests/FileSystemImages.h"

namespace hibernest::images {
namespace {

constexpr std::uint64_t kMiB = 1048576;

// The steps of a case run in order on the same disk, so each expected size builds on the one
// before. A refused step has a nonzero exit and repeats the previous size. Empty words match any
// output, because searching for an empty string succeeds at position 0.
struct Step {
  const char* command;
  int exit;
  std::uint64_t sizeMiB;  // the partition's size afterwards
  const char* words;      // in the output, or empty
};

// Setting mounted requires blockDevice as well: the test mounts a partition of the KernelDisk,
// which exists only for block device cases.
struct FileSystemCase {
  const char* name;
  FsType type;
  std::uint64_t sizeMiB;
  bool blockDevice;
  bool mounted;
  std::vector<Step> steps;
};

// The kernel shrinks no btrfs device below 256 MiB.
const std::vector<Step> kBtrfsSteps = {{"shrink desired=64", 0, 320, ""},
                                       {"shrink desired=128", 6, 320, "needs at least 256 MB"},
                                       {"extend size=64", 0, 384, "grew its btrfs file system"}};
// These start from a 320 MiB partition: the refused shrink must leave it at 320, and the extension
// takes it to 384.
const std::vector<Step> kXfsSteps = {
    {"shrink desired=64", 6, 320, "XFS file systems cannot be shrunk"},
    {"extend size=64", 0, 384, "grew its xfs file system"}};

// The size `df` gives the mounted file system.
std::uint64_t MountedSize(const Mounted& mounted) {
  // tail drops the df heading, and stoull skips the padding before the number. Output without a
  // number makes stoull throw, which fails the test.
  return std::stoull(
      Shell("df -B1 --output=size " + Quoted(mounted.Folder()) + " | tail -1").Output);
}

class BtrfsXfsTest : public ::testing::TestWithParam<FileSystemCase> {
 protected:
  void SetUp() override {
    if (const std::string missing = BlockDevicesMissing(); !missing.empty())
      GTEST_SKIP() << missing;
    if (const std::string missing = FileSystemToolsMissing(folder.Path()); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
    // FileSystemToolsMissing asks only for the ext4 and NTFS tools, so the btrfs and XFS ones are
    // looked for here.
    for (const char* tool : {"mkfs.btrfs", "btrfs", "mkfs.xfs", "xfs_repair", "xfs_growfs"}) {
      if (!HasTool(tool)) GTEST_SKIP() << "needs " << tool;
    }
  }

  // Each call starts a new process, so the script selects the disk and partition again before the
  // command. Passing the text as an argument to '%s' keeps printf from reading it as a format.
  // Standard error joins the output so that a step's words are found in either stream.
  CommandResult DiskPart(const std::string& disk, const std::string& command) {
    const std::string path = folder.Path() + "/script.txt";
    Shell("printf '%s' " + Quoted("select disk 0\nselect partition 1\n" + command + "\n") + " > " +
          Quoted(path));
    return Shell(Quoted(HIBERNEST_DISKPART) + " /S " + Quoted(path) + " --backup-dir " +
                 Quoted(folder.Path() + "/backups") + " --disk " + Quoted(disk) + " 2>&1");
  }

  ScratchFolder folder;
};

TEST_P(BtrfsXfsTest, ResizesKeepingEveryFile) {
  const FileSystemCase& c = GetParam();
  const std::string image = folder.Image("disk.img", 512);
  ASSERT_TRUE(Sfdisk(image, "label: gpt\nstart=1MiB, size=" + std::to_string(c.sizeMiB) + "MiB\n"));
  const std::string sums = folder.Path() + "/sums";
  ASSERT_EQ(FillFileSystem(image, kMiB, c.sizeMiB * kMiB, c.type, folder.Path() + "/fill", sums),
            "");
  std::uint64_t sizeMiB = c.sizeMiB;
  {
    // Declared before the mount so that it is destroyed after it: the file system has to be
    // unmounted before its loop device goes. Both end with this block, so the closing checks work
    // on the plain image.
    std::optional<KernelDisk> disk;
    std::optional<Mounted> mounted;
    if (c.blockDevice) {
      disk.emplace(image);
      ASSERT_EQ(disk->Error(), "");
    }
    if (c.mounted) {
      mounted.emplace(disk->PartitionPath(1), folder.Path() + "/mnt");
      ASSERT_TRUE(mounted->Ok()) << mounted->Error();
    }
    const std::string target = c.blockDevice ? disk->Path() : image;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.command);
      const std::uint64_t sizeBefore = sizeMiB;
      // Must be read before the command runs, as the online check compares the growth or shrinkage
      // against it. Zero is a mere filler when nothing is mounted.
      const std::uint64_t dfSize = mounted ? MountedSize(*mounted) : 0;
      const CommandResult run = DiskPart(target, step.command);
      EXPECT_EQ(run.Exit, step.exit) << run.Output;
      EXPECT_NE(run.Output.find(step.words), std::string::npos) << run.Output;
      const auto table = SfdiskJson(target);
      ASSERT_TRUE(table);
      ASSERT_EQ(table->Partitions.size(), 1u);
      EXPECT_EQ(table->Partitions[0].Size * 512, step.sizeMiB * kMiB);
      // Taken from the table rather than from the step, so that the next step and the final file
      // system check use the partition's real size even after a failed expectation.
      sizeMiB = table->Partitions[0].Size * 512 / kMiB;
      if (disk) {
        EXPECT_EQ(KernelDisagrees(*disk), "");
      }
      if (mounted) {
        // The mounted file system itself changed by as much as its partition.
        const std::int64_t changed = static_cast<std::int64_t>(MountedSize(*mounted) - dfSize);
        // Shrinking from 384 to 320 MiB expects about -64 MiB, and a refused step expects about 0.
        // The difference is signed because a shrink makes the size after smaller than the one
        // before. The 4 MiB tolerance allows for df not following the partition to the byte.
        EXPECT_NEAR(
            changed,
            (static_cast<std::int64_t>(step.sizeMiB) - static_cast<std::int64_t>(sizeBefore)) *
                static_cast<std::int64_t>(kMiB),
            4 * kMiB);
      }
    }
  }
  EXPECT_EQ(VerifyProblems(image), "");
  EXPECT_EQ(FileSystemProblems(image, kMiB, sizeMiB * kMiB, c.type, folder.Path() + "/check", sums),
            "");
  // The program's own loop devices and private mounts are all gone again.
  EXPECT_EQ(LoopDevicesOver(image, 0), "");
}

// The create workflow meets an XFS that cannot shrink as the last partition:
// it shrinks the one before instead, and both file systems keep every file.
TEST_F(BtrfsXfsTest, CreateShrinksThePartitionBeforeAnXfs) {
  // The layout forces a shrink: 1 + 150 + 320 MiB of the 512 are taken, which leaves under 41 MiB
  // at the end for a partition of 64. GetParam() can't be used here, since this is a plain TEST_F
  // on the parameterized fixture.
  const std::string image = folder.Image("disk.img", 512);
  ASSERT_TRUE(Sfdisk(image, "label: gpt\nstart=1MiB, size=150MiB\nsize=320MiB\n"));
  const std::string mountPoint = folder.Path() + "/mnt";
  ASSERT_EQ(
      FillFileSystem(image, kMiB, 150 * kMiB, FsType::Ext4, mountPoint, folder.Path() + "/ext4"),
      "");
  // Partition 2 follows directly on the first, at 1 + 150 = 151 MiB.
  ASSERT_EQ(FillFileSystem(image, 151 * kMiB, 320 * kMiB, FsType::Xfs, mountPoint,
                           folder.Path() + "/xfs"),
            "");
  const CommandResult run =
      Shell("HIBERNEST_BACKUP_DIR=" + Quoted(folder.Path() + "/backups") + " " +
            folder.ProgramEnvironment() + " " + Quoted(HIBERNEST_PROGRAM) + " /DEBUG --disk " +
            Quoted(image) + " --create --size 64 2>&1");
  // The run has to succeed although the XFS refusal appears in its log: the refusal is a step on
  // the way, not the result.
  EXPECT_EQ(run.Exit, 0) << run.Output;
  EXPECT_NE(run.Output.find("XFS file systems cannot be shrunk"), std::string::npos) << run.Output;
  const auto table = SfdiskJson(image);
  ASSERT_TRUE(table);
  std::vector<std::pair<std::int32_t, std::uint64_t>> sizes;
  for (const auto& p : table->Partitions) sizes.emplace_back(p.Number, p.Size * 512 / kMiB);
  // Partition 1 gives up the 64 MiB (150 - 64 = 86). That opens a gap from 87 to 151 MiB, just
  // large enough for partition 3.
  EXPECT_EQ(sizes,
            (std::vector<std::pair<std::int32_t, std::uint64_t>>{{1, 86}, {2, 320}, {3, 64}}));
  EXPECT_EQ(VerifyProblems(image), "");
  EXPECT_EQ(
      FileSystemProblems(image, kMiB, 86 * kMiB, FsType::Ext4, mountPoint, folder.Path() + "/ext4"),
      "");
  // Checking at the old offset and length also shows that the XFS partition was neither moved nor
  // resized.
  EXPECT_EQ(FileSystemProblems(image, 151 * kMiB, 320 * kMiB, FsType::Xfs, mountPoint,
                               folder.Path() + "/xfs"),
            "");
}

// The starting size has to suit the steps: btrfs begins at 384 MiB to shrink to 320, XFS at 320 to
// grow to 384. The names become part of the test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, BtrfsXfsTest,
    ::testing::Values(
        FileSystemCase{"BtrfsOnAnImage", FsType::Btrfs, 384, false, false, kBtrfsSteps},
        FileSystemCase{"BtrfsOnABlockDevice", FsType::Btrfs, 384, true, false, kBtrfsSteps},
        FileSystemCase{"BtrfsMounted", FsType::Btrfs, 384, true, true, kBtrfsSteps},
        FileSystemCase{"XfsOnAnImage", FsType::Xfs, 320, false, false, kXfsSteps},
        FileSystemCase{"XfsOnABlockDevice", FsType::Xfs, 320, true, false, kXfsSteps},
        FileSystemCase{"XfsMounted", FsType::Xfs, 320, true, true, kXfsSteps}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace hibernest::images
