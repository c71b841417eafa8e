#include "platform/linux/LinuxReadinessFacts.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/linux/SysfsBlock.h"

namespace hibernest {
namespace {

namespace fs = std::filesystem;

// The ACPI hardware ID of the firmware's Rapid Start device; sysfs names its
// devices "<ID>:<instance>".
constexpr const char* kRapidStartDevicePrefix = "INT3392:";

// The attributes through which the Rapid Start driver exposes its wake-up settings.
constexpr std::array<const char*, 2> kDriverWakeupSettings = {"wakeup_events", "wakeup_time"};

// The _STA word as sysfs writes it, in decimal.
std::optional<std::uint32_t> ParseStatus(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::uint32_t value = 0;
  const char* end = text->data() + text->size();
  const auto [ptr, ec] = std::from_chars(text->data(), end, value);
  if (ec != std::errc() || ptr != end || text->empty()) return std::nullopt;
  return value;
}

// The name of the driver bound through `folder`/driver; nothing when none is.
std::optional<std::string> BoundDriver(const fs::path& folder) {
  std::error_code error;
  const fs::path driver = fs::read_symlink(folder / "driver", error);
  if (error) return std::nullopt;
  return driver.filename().string();
}

}  // namespace

LinuxReadinessFacts::LinuxReadinessFacts(std::string sysRoot) : SysRoot_(std::move(sysRoot)) {}

FirmwareDevice LinuxReadinessFacts::RapidStartDevice() {
  FirmwareDevice device;
  std::error_code error;
  std::vector<std::string> names;
  for (fs::directory_iterator item(fs::path(SysRoot_) / "bus/acpi/devices", error), end;
       !error && item != end; item.increment(error)) {
    const std::string name = item->path().filename().string();
    if (name.rfind(kRapidStartDevicePrefix, 0) == 0) names.push_back(name);
  }
  if (error) return device;  // no ACPI device list: unknown
  device.State = FirmwareDevice::Presence::Absent;
  if (names.empty()) return device;
  std::sort(names.begin(), names.end());
  const fs::path folder = fs::path(SysRoot_) / "bus/acpi/devices" / names.front();
  device.State = FirmwareDevice::Presence::Present;
  // Without a status file the firmware has no _STA: the device counts as present and working.
  device.Status = ParseStatus(sysfs::ReadAttribute((folder / "status").string()));
  // The driver binds to the ACPI device itself or to the platform device made for it.
  std::optional<std::string> driver = BoundDriver(folder);
  if (!driver) driver = BoundDriver(folder / "physical_node");
  device.DriverBound = driver.has_value();
  device.Driver = driver.value_or("");
  const std::optional<std::string> wakeup =
      sysfs::ReadAttribute((folder / "power/wakeup").string());
  if (wakeup == "enabled") device.WakeupEnabled = true;
  if (wakeup == "disabled") device.WakeupEnabled = false;
  for (const char* setting : kDriverWakeupSettings) {
    if (const auto value = sysfs::ReadAttribute((folder / setting).string())) {
      device.WakeupSettings.emplace_back(setting, *value);
    }
  }
  return device;
}

DriveAttachment LinuxReadinessFacts::AttachmentOf(const std::string& drivePath) {
  const std::optional<std::string> name = sysfs::BlockDeviceName(drivePath);
  if (!name) return {};
  return {sysfs::RemovableMedia(SysRoot_, *name), sysfs::UsbAttached(SysRoot_, *name)};
}

}  // namespace hibernest
