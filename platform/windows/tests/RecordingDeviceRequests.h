#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/DeviceRequests.h"

namespace hibernest {

// A made-up machine behind the device requests. Devices are known by path and
// answer each control code with fixed bytes; an answer that does not fit the
// caller's buffer fails with ERROR_INSUFFICIENT_BUFFER (or ERROR_MORE_DATA),
// as the system's disk requests do. Every call is kept as one line of text:
//
//   "Open \\.\PhysicalDrive0 read"     (access: none, read, read+write)
//   "Open \\.\PhysicalDrive9 none: not found"
//   "GET_DRIVE_LAYOUT_EX 18624"        (the request and its output size)
//   "Close \\.\PhysicalDrive0"
class RecordingDeviceRequests final : public DeviceRequests {
 public:
  struct Device {
    std::uint32_t DeniedAccess = 0;  // an open asking for any of these bits is denied
    std::map<std::uint32_t, std::vector<std::uint8_t>> Answers;  // by control code
    std::uint32_t TooSmallError = ERROR_INSUFFICIENT_BUFFER;
    std::vector<std::uint32_t> Refused;  // codes that fail with ERROR_ACCESS_DENIED
  };

  // The device at `path`, made on first use.
  Device& At(const std::string& path) { return Devices_[path]; }

  std::uint32_t Letters = 0;
  std::map<std::string, std::vector<std::string>> Interfaces;  // by class GUID text

  std::vector<std::string> Calls;
  // The input of every control request that was sent, by code, in order.
  std::map<std::uint32_t, std::vector<std::vector<std::uint8_t>>> Inputs;
  std::size_t OpenHandles() const { return Handles_.size(); }

  std::optional<Handle> Open(const std::string& path, std::uint32_t access,
                             std::uint32_t share) override;
  DeviceAnswer Control(Handle handle, std::uint32_t code, std::span<const std::uint8_t> input,
                       std::span<std::uint8_t> output) override;
  void Close(Handle handle) override;
  std::uint32_t LogicalDrives() override { return Letters; }
  std::optional<std::vector<std::string>> InterfacePaths(const Guid& interfaceClass) override;

 private:
  std::map<std::string, Device> Devices_;
  std::map<Handle, std::string> Handles_;
  Handle NextHandle_ = 0x100;
};

// The name of a disk or storage control code without its IOCTL_DISK_ or
// IOCTL_STORAGE_ prefix; the number in hexadecimal for any other.
std::string ControlCodeName(std::uint32_t code);

}  // namespace hibernest
