// The block-device fixture shows the kernel's view of a disk: after the table
// changes behind the kernel's back, the fixture says how the two differ.

#include <gtest/gtest.h>

#include "disk/tests/DiskImages.h"
#include "tests/BlockDevices.h"

namespace hibernest::images {
namespace {

TEST(KernelDiskTest, TheKernelsViewFollowsTheTableOnlyWhenToldOfIt) {
  if (const std::string missing = BlockDevicesMissing(); !missing.empty()) GTEST_SKIP() << missing;
  ScratchFolder scratch;
  const std::string image = scratch.Image("disk.img", 64);
  ASSERT_TRUE(Sfdisk(image, "label: gpt\nsize=16MiB\nsize=16MiB\n"));

  std::string firstNode;
  {
    KernelDisk disk(image);
    ASSERT_EQ(disk.Error(), "");
    firstNode = disk.PartitionPath(1);
    EXPECT_EQ(KernelDisagrees(disk), "");
    EXPECT_EQ(disk.KernelPartitions().at(2), (KernelPartition{2048 + 32768, 32768}));

    ASSERT_TRUE(Sfdisk(disk.Path(), "label: gpt\nsize=16MiB\n"));  // sfdisk -q does not re-read
    Shell("partx --delete --nr 2 " + Quoted(disk.Path()));
    EXPECT_EQ(KernelDisagrees(disk), "");
    ASSERT_TRUE(Sfdisk(disk.Path(), "label: gpt\nsize=16MiB\nsize=8MiB\n"));
    EXPECT_NE(KernelDisagrees(disk), "");
  }
  EXPECT_EQ(Shell("test -e " + Quoted(firstNode)).Exit, 1) << "partition nodes outlived the disk";
}

}  // namespace
}  // namespace hibernest::images
