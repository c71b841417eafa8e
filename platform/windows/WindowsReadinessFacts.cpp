#include "platform/windows/WindowsReadinessFacts.h"

#include <windows.h>
// after windows.h, whose types they use
#include <cfgmgr32.h>
#include <winioctl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "platform/windows/DiskRequestBuffers.h"

namespace hibernest {
namespace {

// The two forms of the device's ACPI hardware ID that the ACPI enumerator lists.
constexpr std::array<std::string_view, 2> kRapidStartIds = {"ACPI\\INT3392", "*INT3392"};

// Loaded and started: a driver that loaded but failed to start is not bound.
constexpr std::uint32_t kDriverRunning = DN_DRIVER_LOADED | DN_STARTED;

// The descriptor's fixed part and its three identification strings fit easily.
constexpr std::size_t kDescriptorBufferSize = 1024;

bool SameIdText(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) ==
           std::toupper(static_cast<unsigned char>(y));
  });
}

bool IsRapidStartDevice(const AcpiDeviceRecord& device) {
  return std::ranges::any_of(device.HardwareIds, [](const std::string& id) {
    return std::ranges::any_of(kRapidStartIds,
                               [&](std::string_view known) { return SameIdText(id, known); });
  });
}

}  // namespace

WindowsReadinessFacts::WindowsReadinessFacts(AcpiDevices& acpi, DeviceRequests& requests)
    : Acpi_(acpi), Requests_(requests) {}

FirmwareDevice WindowsReadinessFacts::RapidStartDevice() {
  return RapidStartDeviceAmong(Acpi_.List());
}

FirmwareDevice WindowsReadinessFacts::RapidStartDeviceAmong(
    const std::optional<std::vector<AcpiDeviceRecord>>& devices) {
  FirmwareDevice result;
  if (!devices) return result;
  result.State = FirmwareDevice::Presence::Absent;
  const auto device = std::ranges::find_if(*devices, IsRapidStartDevice);
  if (device == devices->end()) return result;
  result.State = FirmwareDevice::Presence::Present;
  if (device->NodeStatus) {
    result.DriverBound = (*device->NodeStatus & kDriverRunning) == kDriverRunning;
    if (*result.DriverBound) result.Driver = device->Service;
  }
  return result;
}

DriveAttachment WindowsReadinessFacts::AttachmentOf(const std::string& drivePath) {
  // The property query needs no access rights, so it answers for any user.
  const std::optional<DeviceRequests::Handle> drive =
      Requests_.Open(drivePath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (!drive) return {};
  const std::vector<std::uint8_t> query = DeviceDescriptorQuery();
  std::vector<std::uint8_t> output(kDescriptorBufferSize, 0);
  const DeviceAnswer answer =
      Requests_.Control(*drive, IOCTL_STORAGE_QUERY_PROPERTY, query, output);
  Requests_.Close(*drive);
  if (!answer.Succeeded) return {};
  output.resize(std::min<std::size_t>(answer.BytesReturned, output.size()));
  return AttachmentFromDescriptorBytes(output).value_or(DriveAttachment{});
}

}  // namespace hibernest
