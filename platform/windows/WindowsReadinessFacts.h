#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ReadinessFacts.h"
#include "platform/windows/AcpiDevices.h"
#include "platform/windows/DeviceRequests.h"

namespace hibernest {

// The readiness facts of a Windows machine. The Rapid Start device is the first
// present ACPI device whose hardware IDs name INT3392; its driver counts as
// bound when the system has loaded and started it, and is then named by its
// service. Windows reports neither the firmware's status word nor whether the
// device may wake the machine, so those stay unknown. A drive's attachment is
// the storage device descriptor of \\.\PhysicalDriveN: removable media, and
// USB as its bus.
class WindowsReadinessFacts final : public ReadinessFacts {
 public:
  WindowsReadinessFacts(AcpiDevices& acpi, DeviceRequests& requests);

  FirmwareDevice RapidStartDevice() override;
  DriveAttachment AttachmentOf(const std::string& drivePath) override;

  // The Rapid Start device among the listed ACPI devices; Unknown when there is no list.
  static FirmwareDevice RapidStartDeviceAmong(
      const std::optional<std::vector<AcpiDeviceRecord>>& devices);

 private:
  AcpiDevices& Acpi_;
  DeviceRequests& Requests_;
};

}  // namespace hibernest
