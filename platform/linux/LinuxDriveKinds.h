#pragma once

#include <string>

#include "platform/DriveKinds.h"

namespace hibernest {

// Asks sysfs whether the block device behind a drive path rotates
// (queue/rotational of the whole disk). Image files and everything that is not
// a block device are Unknown.
class LinuxDriveKinds final : public DriveKinds {
 public:
  // `sysRoot` replaces /sys (tests).
  explicit LinuxDriveKinds(std::string sysRoot = "/sys");

  StorageKind KindOf(const std::string& drivePath) override;
  // The kind of the block device with these numbers; a partition answers for its disk.
  StorageKind KindOfDevice(unsigned major, unsigned minor) const;

 private:
  std::string SysRoot_;
};

}  // namespace hibernest
