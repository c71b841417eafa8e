// A drive's kind comes from its disk's queue/rotational in sysfs, also for a
// partition, and anything unclear is Unknown. Proved on a made-up sysfs tree
// laid out like the kernel's, and on a plain file standing in for an image.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/LinuxDriveKinds.h"

namespace hibernest {
namespace {

namespace fs = std::filesystem;

class LinuxDriveKindsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/hibernest-sysfs-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    // /sys/dev/block/M:m links into /sys/devices, where a partition's folder
    // sits inside its disk's folder.
    AddDisk("sda", "8:0", "0");
    AddDisk("sdb", "8:16", "1");
    AddDisk("sdc", "8:32", "maybe");
    fs::create_directories(root / "devices/sda/sda1");
    std::ofstream(root / "devices/sda/sda1/partition") << "1\n";
    fs::create_symlink(root / "devices/sda/sda1", root / "dev/block/8:1");
  }
  void TearDown() override { fs::remove_all(root); }

  void AddDisk(const std::string& name, const std::string& numbers, const std::string& rotational) {
    fs::create_directories(root / "devices" / name / "queue");
    std::ofstream(root / "devices" / name / "queue/rotational") << rotational << "\n";
    fs::create_directories(root / "dev/block");
    fs::create_symlink(root / "devices" / name, root / "dev/block" / numbers);
  }

  fs::path root;
};

TEST_F(LinuxDriveKindsTest, DisksAndPartitionsAnswerFromTheirDisksQueue) {
  const LinuxDriveKinds kinds(root.string());
  EXPECT_EQ(kinds.KindOfDevice(8, 0), StorageKind::SolidState);
  EXPECT_EQ(kinds.KindOfDevice(8, 16), StorageKind::Rotating);
  EXPECT_EQ(kinds.KindOfDevice(8, 1), StorageKind::SolidState);  // sda1 answers for sda
  EXPECT_EQ(kinds.KindOfDevice(8, 32), StorageKind::Unknown);    // not 0 or 1
  EXPECT_EQ(kinds.KindOfDevice(9, 0), StorageKind::Unknown);     // no such device
}

TEST_F(LinuxDriveKindsTest, ImageFilesAndMissingPathsAreUnknown) {
  LinuxDriveKinds kinds(root.string());
  const fs::path image = root / "disk.img";
  std::ofstream(image) << "not a block device";
  EXPECT_EQ(kinds.KindOf(image.string()), StorageKind::Unknown);
  EXPECT_EQ(kinds.KindOf((root / "missing.img").string()), StorageKind::Unknown);
  EXPECT_EQ(kinds.KindOf(""), StorageKind::Unknown);
}

}  // namespace
}  // namespace hibernest
