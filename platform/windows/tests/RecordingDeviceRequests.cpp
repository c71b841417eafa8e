/*
 * Plays a machine whose devices a test sets up beforehand, and writes down each open, control,
 * close and interface request as it arrives. Open ties a new handle to a path, Control finds the
 * device again through that handle, and Close drops it, so handles still in the map are those left
 * open. Refused and failed requests are recorded as well, which lets a test check what was tried
 * and in which order.
 */
#include "platform/windows/tests/RecordingDeviceRequests.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace hibernest {
namespace {

// Matches whole values, so write access alone or any further bit is shown as a number.
std::string AccessName(std::uint32_t access) {
  switch (access) {
    case 0:
      return "none";
    case GENERIC_READ:
      return "read";
    case GENERIC_READ | GENERIC_WRITE:
      return "read+write";
    default: {
      char text[16];
      std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(access));
      return text;
    }
  }
}

}  // namespace

std::string ControlCodeName(std::uint32_t code) {
  switch (code) {
    case IOCTL_STORAGE_GET_DEVICE_NUMBER:
      return "GET_DEVICE_NUMBER";
    case IOCTL_STORAGE_QUERY_PROPERTY:
      return "QUERY_PROPERTY";
    case IOCTL_DISK_GET_DRIVE_GEOMETRY_EX:
      return "GET_DRIVE_GEOMETRY_EX";
    case IOCTL_DISK_GET_DRIVE_LAYOUT_EX:
      return "GET_DRIVE_LAYOUT_EX";
    case IOCTL_DISK_SET_DRIVE_LAYOUT_EX:
      return "SET_DRIVE_LAYOUT_EX";
    case IOCTL_DISK_UPDATE_PROPERTIES:
      return "UPDATE_PROPERTIES";
    case IOCTL_DISK_SET_PARTITION_INFO_EX:
      return "SET_PARTITION_INFO_EX";
    default: {
      char text[16];
      std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
      return text;
    }
  }
}

std::optional<DeviceRequests::Handle> RecordingDeviceRequests::Open(const std::string& path,
                                                                    std::uint32_t access,
                                                                    std::uint32_t share) {
  std::string call = "Open " + path + " " + AccessName(access);
  // Sharing is mentioned just when it differs from read and write together, which keeps the usual
  // lines short.
  if (share != (FILE_SHARE_READ | FILE_SHARE_WRITE)) call += " share=" + std::to_string(share);
  const auto device = Devices_.find(path);
  if (device == Devices_.end()) {
    Calls.push_back(call + ": not found");
    return std::nullopt;
  }
  // One shared bit is enough: a device that denies GENERIC_WRITE still opens for reading, and an
  // open with access 0 passes whatever is denied.
  if ((access & device->second.DeniedAccess) != 0) {
    Calls.push_back(call + ": access denied");
    return std::nullopt;
  }
  Calls.push_back(call);
  const Handle handle = NextHandle_++;
  Handles_[handle] = path;
  return handle;
}

DeviceAnswer RecordingDeviceRequests::Control(Handle handle, std::uint32_t code,
                                              std::span<const std::uint8_t> input,
                                              std::span<std::uint8_t> output) {
  // The number is the room the caller offers, not the length of the answer.
  Calls.push_back(ControlCodeName(code) +
                  (output.empty() ? std::string() : " " + std::to_string(output.size())));
  Inputs[code].emplace_back(input.begin(), input.end());
  // Both lookups throw for a handle that was not opened or is already closed, so such a use does
  // not pass unnoticed.
  const Device& device = Devices_.at(Handles_.at(handle));
  // Comes before the answers, so a refused code fails even when an answer is set for it.
  if (std::ranges::find(device.Refused, code) != device.Refused.end()) {
    return {false, ERROR_ACCESS_DENIED, 0};
  }
  const auto answer = device.Answers.find(code);
  if (answer == device.Answers.end()) {
    // A request that returns nothing succeeds; one that should answer does not know the code.
    return output.empty() ? DeviceAnswer{true, 0, 0}
                          : DeviceAnswer{false, ERROR_INVALID_FUNCTION, 0};
  }
  if (answer->second.size() > output.size()) return {false, device.TooSmallError, 0};
  std::memcpy(output.data(), answer->second.data(), answer->second.size());
  return {true, 0, static_cast<std::uint32_t>(answer->second.size())};
}

void RecordingDeviceRequests::Close(Handle handle) {
  // The path is needed for the line, so it is read before the handle is erased.
  Calls.push_back("Close " + Handles_.at(handle));
  Handles_.erase(handle);
}

std::optional<std::vector<std::string>> RecordingDeviceRequests::InterfacePaths(
    const Guid& interfaceClass) {
  Calls.push_back("InterfacePaths " + interfaceClass.ToString());
  const auto paths = Interfaces.find(interfaceClass.ToString());
  // A class without an entry gives an empty list, which is a success, not nullopt.
  if (paths == Interfaces.end()) return std::vector<std::string>{};
  return paths->second;
}

}  // namespace hibernest
