// Proves that on a disk whose partitions the kernel knows, each change reaches the kernel partition
// by partition while another partition is mounted, and that a change it cannot take is reported
// as a failure, not as done. How: loop devices with partx partitions and ext4 file systems holding
// checksummed files; sysfs against the table, sfdisk --verify, sgdisk -v, e2fsck and sha256sum.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <string>

#include "disk/tests/DiskImages.h"
#include "tests/BlockDevices.h"
#include "tests/FileSystemImages.h"

namespace hibernest::images {
namespace {

constexpr std::uint64_t kSectorsPerMiB = 2048;
const std::string kRapidStartGuid = "D3BFE2DE-3DAF-11DF-BA40-E3A556D89593";

struct KernelCase {
  const char* name;
  std::string layout;  // sfdisk script for a 256 MiB image; partition 1 holds an ext4
  bool mounted;        // that ext4 stays mounted while the change is made
  std::string script;  // hibernest-diskpart commands; empty: hibernest --create --size 64
  std::map<int, std::uint64_t> after;  // partition number -> MiB
};

class KernelView : public ::testing::TestWithParam<KernelCase> {
 protected:
  void SetUp() override {
    std::string missing = BlockDevicesMissing();
    if (missing.empty()) missing = FileSystemToolsMissing(folder.Path());
    if (!missing.empty()) GTEST_SKIP() << missing;
  }

  // Partition `number` of the image in bytes, from sfdisk.
  std::pair<std::uint64_t, std::uint64_t> Place(const std::string& image, int number) {
    if (const auto table = SfdiskJson(image)) {
      for (const auto& p : table->Partitions) {
        if (p.Number == number) return {p.Start * 512, p.Size * 512};
      }
    }
    return {0, 0};
  }

  CommandResult RunOn(const std::string& device, const std::string& script) {
    const std::string environment = "HIBERNEST_BACKUP_DIR=" + Quoted(folder.Path() + "/backups") +
                                    " " + folder.ProgramEnvironment() + " ";
    if (script.empty()) {
      return Shell(environment + Quoted(HIBERNEST_PROGRAM) + " --disk " + Quoted(device) +
                   " --create --size 64 2>&1");
    }
    const std::string file = folder.Path() + "/script.txt";
    std::ofstream(file) << script;
    return Shell(environment + Quoted(HIBERNEST_DISKPART) + " /S " + Quoted(file) + " --disk " +
                 Quoted(device) + " 2>&1");
  }

  ScratchFolder folder;
};

TEST_P(KernelView, TheKernelKnowsEveryChangedPartition) {
  const KernelCase& c = GetParam();
  const std::string image = folder.Image("disk.img", 256);
  ASSERT_TRUE(Sfdisk(image, c.layout));
  const std::string mountPoint = folder.Path() + "/mnt";
  const std::string sums = folder.Path() + "/sums";
  {
    const auto [offset, length] = Place(image, 1);
    ASSERT_EQ(FillFileSystem(image, offset, length, false, mountPoint, sums), "");
  }
  {
    KernelDisk disk(image);
    ASSERT_EQ(disk.Error(), "");
    CommandResult run;
    {
      std::optional<Mounted> mounted;
      if (c.mounted) {
        mounted.emplace(disk.PartitionPath(1), mountPoint);
        ASSERT_TRUE(mounted->Ok()) << mounted->Error();
      }
      run = RunOn(disk.Path(), c.script);
      EXPECT_EQ(KernelDisagrees(disk), "") << run.Output;
    }
    EXPECT_EQ(run.Exit, 0) << run.Output;
    if (c.script.empty()) {
      EXPECT_NE(run.Output.find("Creating.....Done."), std::string::npos);
    }
    std::map<int, std::uint64_t> sizes;
    for (const auto& [number, place] : disk.KernelPartitions()) {
      sizes[number] = place.Size / kSectorsPerMiB;
    }
    EXPECT_EQ(sizes, c.after);
    EXPECT_EQ(VerifyProblems(disk.Path()), "");
  }
  const auto [offset, length] = Place(image, 1);
  EXPECT_EQ(FileSystemProblems(image, offset, length, false, mountPoint, sums), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KernelView,
    ::testing::Values(KernelCase{"CreateBesideAMountedExt4Gpt",
                                 "label: gpt\nsize=128MiB\n",
                                 true,
                                 "",
                                 {{1, 128}, {2, 64}}},
                      KernelCase{"CreateBesideAMountedExt4Mbr",
                                 "label: dos\nsize=128MiB\n",
                                 true,
                                 "",
                                 {{1, 128}, {2, 64}}},
                      KernelCase{"ShrinkAnUnmountedExt4",
                                 "label: gpt\nsize=128MiB\n",
                                 false,
                                 "select disk 0\nselect partition 1\nshrink desired=32\nexit\n",
                                 {{1, 96}}},
                      KernelCase{"ExtendAnUnmountedExt4",
                                 "label: gpt\nsize=96MiB\n",
                                 false,
                                 "select disk 0\nselect partition 1\nextend size=32\nexit\n",
                                 {{1, 128}}},
                      KernelCase{"DeleteBesideAMountedExt4",
                                 "label: gpt\nsize=128MiB\nsize=32MiB\n",
                                 true,
                                 "select disk 0\nselect partition 2\ndelete partition\nexit\n",
                                 {{1, 128}}}),
    [](const ::testing::TestParamInfo<KernelCase>& param) { return param.param.name; });

// A partition that a program holds open cannot be taken from the kernel: the
// table is written, and the interpreter (status 9) and the delete workflow
// (Failed) say so instead of "Done.".
TEST(KernelNotTold, APartitionHeldOpenIsReportedNotDone) {
  if (const std::string missing = BlockDevicesMissing(); !missing.empty()) GTEST_SKIP() << missing;
  ScratchFolder folder;
  const std::string environment = "HIBERNEST_BACKUP_DIR=" + Quoted(folder.Path() + "/backups") +
                                  " " + folder.ProgramEnvironment() + " ";
  const std::string script = folder.Path() + "/script.txt";
  std::ofstream(script) << "select disk 0\nselect partition 2\ndelete partition\nexit\n";
  const std::string layout = "label: gpt\nsize=64MiB\nsize=32MiB, type=" + kRapidStartGuid + "\n";
  struct Way {
    std::string command;  // after the environment; DEVICE stands for the disk
    int exit;
    std::string says;
  };
  const Way ways[] = {
      {Quoted(HIBERNEST_DISKPART) + " /S " + Quoted(script) + " --disk DEVICE", 9,
       "the kernel could not be told of the change"},
      {Quoted(HIBERNEST_PROGRAM) + " /DEBUG --disk DEVICE --delete", 1, "Deleting.....Failed."},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.command);
    const std::string image = folder.Image("held.img", 128);
    ASSERT_TRUE(Sfdisk(image, layout));
    KernelDisk disk(image);
    ASSERT_EQ(disk.Error(), "");
    const int held = ::open(disk.PartitionPath(2).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    std::string command = way.command;
    command.replace(command.find("DEVICE"), 6, Quoted(disk.Path()));
    const CommandResult run = Shell(environment + command + " 2>&1");
    ::close(held);
    EXPECT_EQ(run.Exit, way.exit) << run.Output;
    EXPECT_NE(run.Output.find(way.says), std::string::npos) << run.Output;
    // The interpreter's words, also in the workflow's log.
    EXPECT_NE(run.Output.find("the kernel could not be told of the change"), std::string::npos)
        << run.Output;
    EXPECT_NE(run.Output.find("partx -u " + disk.Path()), std::string::npos) << run.Output;
    EXPECT_EQ(run.Output.find("Done."), std::string::npos) << run.Output;
    // Written as planned, and sound; the kernel keeps partition 2 until told again.
    const auto table = SfdiskJson(disk.Path());
    ASSERT_TRUE(table);
    EXPECT_EQ(table->Partitions.size(), 1u);
    EXPECT_EQ(VerifyProblems(disk.Path()), "");
    EXPECT_NE(KernelDisagrees(disk), "");
    // Told again, it lets go of partition 2, once a prober such as udev has.
    for (int tries = 0; tries < 100 && !KernelDisagrees(disk).empty(); ++tries) {
      Shell("partx --delete --nr 2 " + Quoted(disk.Path()) + " 2>/dev/null || sleep 0.05");
    }
    EXPECT_EQ(KernelDisagrees(disk), "");
  }
}

}  // namespace
}  // namespace hibernest::images
