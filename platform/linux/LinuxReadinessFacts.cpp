/*
 * Gathers facts from sysfs about the Rapid Start device and about how a drive is attached, without
 * writing anything. Both methods only combine the sysfs helpers under the one root given at
 * construction, and what cannot be found out stays at its default rather than becoming an error.
 */
#include "platform/linux/LinuxReadinessFacts.h"

#include <utility>

#include "platform/linux/SysfsAcpi.h"
#include "platform/linux/SysfsBlock.h"

namespace hibernest {

LinuxReadinessFacts::LinuxReadinessFacts(std::string sysRoot) : SysRoot_(std::move(sysRoot)) {}

FirmwareDevice LinuxReadinessFacts::RapidStartDevice() {
  FirmwareDevice device;
  const sysfs::AcpiDeviceLookup found =
      sysfs::FirstAcpiDevice(SysRoot_, sysfs::kRapidStartHardwareId);
  if (!found.Listed) return device;  // no ACPI device list: unknown
  // From here the list is known to exist, so an empty folder means the device is absent, not
  // unknown.
  device.State = FirmwareDevice::Presence::Absent;
  if (found.Folder.empty()) return device;
  device.State = FirmwareDevice::Presence::Present;
  // Without a status file the firmware has no _STA: the device counts as present and working.
  device.Status = sysfs::AcpiStatus(found.Folder);
  const std::optional<std::string> driver = sysfs::AcpiBoundDriver(found.Folder);
  device.DriverBound = driver.has_value();
  device.Driver = driver.value_or("");
  const std::optional<std::string> wakeup = sysfs::ReadAttribute(found.Folder + "/power/wakeup");
  // A missing file or any other text leaves WakeupEnabled as it was made, so neither yes nor no is
  // claimed.
  if (wakeup == "enabled") device.WakeupEnabled = true;
  if (wakeup == "disabled") device.WakeupEnabled = false;
  return device;
}

DriveAttachment LinuxReadinessFacts::AttachmentOf(const std::string& drivePath) {
  const std::optional<std::string> name = sysfs::BlockDeviceName(drivePath);
  if (!name) return {};
  return {sysfs::RemovableMedia(SysRoot_, *name), sysfs::UsbAttached(SysRoot_, *name)};
}

}  // namespace hibernest
