#pragma once

#include "platform/windows/DeviceRequests.h"

namespace hibernest {

// The device requests of the running system: CreateFileW, DeviceIoControl,
// CloseHandle, GetLogicalDrives and the device installation functions.
class SystemDeviceRequests final : public DeviceRequests {
 public:
  std::optional<Handle> Open(const std::string& path, std::uint32_t access,
                             std::uint32_t share) override;
  DeviceAnswer Control(Handle handle, std::uint32_t code, std::span<const std::uint8_t> input,
                       std::span<std::uint8_t> output) override;
  void Close(Handle handle) override;
  std::uint32_t LogicalDrives() override;
  std::optional<std::vector<std::string>> InterfacePaths(const Guid& interfaceClass) override;
};

}  // namespace hibernest
