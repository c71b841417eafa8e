/*
 * Turns a drive path into a storage kind in two steps: stat gives the device numbers, and the
 * numbers lead through sysfs to the rotational flag of the disk's queue. A failure at either step
 * ends as Unknown, not as an error.
 */
#include "platform/linux/LinuxDriveKinds.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

namespace hibernest {
namespace {

namespace fs = std::filesystem;

// "0" or "1" from a queue/rotational file; Unknown for anything else.
StorageKind ReadRotational(const fs::path& file) {
  std::ifstream in(file);
  std::string value;
  if (!(in >> value)) return StorageKind::Unknown;
  if (value == "0") return StorageKind::SolidState;
  if (value == "1") return StorageKind::Rotating;
  return StorageKind::Unknown;
}

}  // namespace

LinuxDriveKinds::LinuxDriveKinds(std::string sysRoot) : SysRoot_(std::move(sysRoot)) {}

StorageKind LinuxDriveKinds::KindOf(const std::string& drivePath) {
  struct stat info {};
  if (::stat(drivePath.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) {
    return StorageKind::Unknown;
  }
  return KindOfDevice(major(info.st_rdev), minor(info.st_rdev));
}

StorageKind LinuxDriveKinds::KindOfDevice(unsigned major, unsigned minor) const {
  std::error_code error;
  // The entries in dev/block are symbolic links named like 8:1. canonical follows the link to the
  // real device folder, so that parent_path below leads from sda1 to sda and not back to
  // dev/block.
  fs::path device = fs::canonical(
      fs::path(SysRoot_) / "dev/block" / (std::to_string(major) + ":" + std::to_string(minor)),
      error);
  if (error) return StorageKind::Unknown;
  // A partition has no queue of its own; its folder sits inside its disk's.
  if (fs::exists(device / "partition", error)) device = device.parent_path();
  return ReadRotational(device / "queue/rotational");
}

}  // namespace hibernest
