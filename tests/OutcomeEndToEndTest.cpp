// Proves that hibernest tells a change as it ended on real block devices: a read-only disk fails
// at once with its reason and stays byte for byte as it was; a give-back that a mounted NTFS
// refuses ends "Done." with the unallocated space named. Loop devices with kernel partitions, root.
#include <gtest/gtest.h>

#include <string>

#include "disk/tests/DiskImages.h"
#include "tests/BlockDevices.h"
#include "tests/FileSystemImages.h"

namespace hibernest::images {
namespace {

constexpr std::uint64_t kMiB = 1048576;

struct ProgramRun {
  int Exit = -1;
  std::string Out;
  std::string Err;
};

class OutcomeEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = BlockDevicesMissing(); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
    if (const std::string missing = FileSystemToolsMissing(folder.Path()); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
  }

  // hibernest on the one drive, its standard output and standard error apart; of standard
  // error without the memory query's line (this machine's firmware table may be missing).
  ProgramRun Hibernest(const std::string& drive, const std::string& action) {
    const std::string err = folder.Path() + "/stderr";
    const CommandResult run =
        Shell("{ HIBERNEST_BACKUP_DIR=" + Quoted(folder.Path() + "/backups") + " " +
              folder.ProgramEnvironment() + " " + Quoted(HIBERNEST_PROGRAM) + " --disk " +
              Quoted(drive) + " " + action + " 2>" + Quoted(err) + "; }");
    const CommandResult said = Shell("grep -v 'SMBIOS table' " + Quoted(err));
    return {run.Exit, run.Output, said.Output};
  }

  // The SHA-256 of every byte of a file or device.
  static std::string Checksum(const std::string& path) {
    return Shell("sha256sum < " + Quoted(path)).Output;
  }

  ScratchFolder folder;
};

// Create and delete on a read-only disk: "Failed.", exit status 1, the reason names the disk,
// no step is tried, and the device is byte for byte as it was.
TEST_F(OutcomeEndToEndTest, AReadOnlyDiskFailsAtOnceAndStaysAsItWas) {
  struct Case {
    const char* action;
    const char* table;
    const char* status;
  };
  for (const Case& c : {Case{"--create --size 16", "label: dos\nstart=1MiB, size=32MiB, type=83\n",
                             "Creating.....Failed.\n"},
                        Case{"--delete",
                             "label: gpt\nstart=1MiB, size=32MiB\n"
                             "size=16MiB, type=D3BFE2DE-3DAF-11DF-BA40-E3A556D89593\n",
                             "Deleting.....Failed.\n"}}) {
    SCOPED_TRACE(c.action);
    const std::string image = folder.Image("read-only.img", 64);
    ASSERT_TRUE(Sfdisk(image, c.table));
    const std::string before = Checksum(image);
    {
      KernelDisk disk(image, true);
      ASSERT_EQ(disk.Error(), "");
      const std::string listed = Hibernest(disk.Path(), "--list --json").Out;
      EXPECT_NE(listed.find("\"readOnly\":true"), std::string::npos) << listed;

      const ProgramRun run = Hibernest(disk.Path(), c.action);
      EXPECT_EQ(run.Exit, 1) << run.Out << run.Err;
      EXPECT_EQ(run.Out, c.status);
      EXPECT_EQ(run.Err, "hibernest: Disk 0 (" + disk.Path() +
                             ") is read-only: the system refuses every write to it, so nothing "
                             "was tried\n");
      // No step ran: the interpreter never made its backup folder.
      EXPECT_FALSE(Shell("test -e " + Quoted(folder.Path() + "/backups")).Exit == 0);
      EXPECT_EQ(Checksum(disk.Path()), before);

      const ProgramRun json = Hibernest(disk.Path(), std::string(c.action) + " --json");
      EXPECT_EQ(json.Exit, 1);
      EXPECT_NE(json.Out.find("\"result\":\"failed\",\"changed\":false"), std::string::npos)
          << json.Out;
      EXPECT_NE(json.Out.find("\"reason\":\"hibernest: Disk 0 (" + disk.Path() + ") is read-only"),
                std::string::npos)
          << json.Out;
    }
    EXPECT_EQ(Checksum(image), before);
  }
}

// NTFS is never grown while mounted: the delete is done, the 64 MB stay unallocated behind the
// NTFS partition, and the user is told so, with what to do.
TEST_F(OutcomeEndToEndTest, AGiveBackAMountedNtfsRefusesIsDoneAndTold) {
  const std::string image = folder.Image("ntfs.img", 256);
  ASSERT_TRUE(Sfdisk(image, "label: dos\nstart=1MiB, size=128MiB, type=7\nsize=64MiB, type=84\n"));
  const std::string sums = folder.Path() + "/sums";
  ASSERT_EQ(FillFileSystem(image, kMiB, 128 * kMiB, FsType::Ntfs, folder.Path() + "/fill", sums),
            "");
  {
    KernelDisk disk(image);
    ASSERT_EQ(disk.Error(), "");
    Mounted mounted(disk.PartitionPath(1), folder.Path() + "/ntfs", "-t ntfs-3g");
    ASSERT_TRUE(mounted.Ok()) << mounted.Error();

    const ProgramRun run = Hibernest(disk.Path(), "--delete");
    EXPECT_EQ(run.Exit, 0) << run.Out << run.Err;
    EXPECT_EQ(run.Out, "Deleting.....Done.\n");
    EXPECT_TRUE(run.Err.starts_with(
        "hibernest: 64 MB after partition 1 of Disk 0 stay unallocated: partition 1 could not be "
        "extended (hibernest-diskpart: line 3: extend size=64: "))
        << run.Err;
    EXPECT_NE(run.Err.find(mounted.Folder()), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("To give them back, unmount partition 1"), std::string::npos) << run.Err;

    const auto table = SfdiskJson(disk.Path());
    ASSERT_TRUE(table);
    ASSERT_EQ(table->Partitions.size(), 1u);
    EXPECT_EQ(table->Partitions[0].Size * 512, 128 * kMiB);
    EXPECT_EQ(KernelDisagrees(disk), "");
  }
  EXPECT_EQ(VerifyProblems(image), "");
  EXPECT_EQ(
      FileSystemProblems(image, kMiB, 128 * kMiB, FsType::Ntfs, folder.Path() + "/check", sums),
      "");
}

}  // namespace
}  // namespace hibernest::images
