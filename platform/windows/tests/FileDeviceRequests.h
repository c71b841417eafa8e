#pragma once

#include <map>
#include <string>

#include "platform/windows/DeviceRequests.h"

namespace hibernest {

// The system's disk requests answered from a file of made-up drives
// (TestDrives.h), so the Windows program runs its workflows under Wine, which
// answers none of them. Drives are \\.\PhysicalDriveN in the file's order; a
// layout write changes the file. There are no volumes and no drive letters.
class FileDeviceRequests final : public DeviceRequests {
 public:
  explicit FileDeviceRequests(std::string file) : File_(std::move(file)) {}

  std::optional<Handle> Open(const std::string& path, std::uint32_t access,
                             std::uint32_t share) override;
  DeviceAnswer Control(Handle handle, std::uint32_t code, std::span<const std::uint8_t> input,
                       std::span<std::uint8_t> output) override;
  void Close(Handle handle) override { Drives_.erase(handle); }
  std::uint32_t LogicalDrives() override { return 0; }
  std::optional<std::vector<std::string>> InterfacePaths(const Guid&) override {
    return std::vector<std::string>{};
  }

 private:
  std::string File_;
  std::map<Handle, std::size_t> Drives_;  // the drive's index by open handle
  Handle NextHandle_ = 1;
};

}  // namespace hibernest
