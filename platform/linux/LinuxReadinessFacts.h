#pragma once

#include <string>

#include "platform/ReadinessFacts.h"

namespace hibernest {

// The readiness facts from sysfs: the Rapid Start device as the ACPI device INT3392 under
// bus/acpi/devices (its status, the driver bound to it or to its physical node, power/wakeup),
// and a drive's attachment from
// block/NAME (removable, and whether its device lies behind a USB port).
class LinuxReadinessFacts final : public ReadinessFacts {
 public:
  // `sysRoot` replaces /sys (tests, and the --sysfs option).
  explicit LinuxReadinessFacts(std::string sysRoot = "/sys");

  FirmwareDevice RapidStartDevice() override;
  DriveAttachment AttachmentOf(const std::string& drivePath) override;

 private:
  std::string SysRoot_;
};

}  // namespace hibernest
