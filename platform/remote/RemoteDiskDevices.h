#pragma once

#include "platform/DiskDevices.h"
#include "platform/remote/HelperClient.h"

namespace hibernest {

// The disk port of a window that runs as the user: every read goes to the
// privileged helper, which reads only its own disks. The helper writes tables
// only through the interpreter, so the direct writes of this port are never
// sent: they fail as a drive that cannot be opened for writing.
class RemoteDiskDevices final : public DiskDevices {
 public:
  explicit RemoteDiskDevices(HelperClient& helper) : Helper_(helper) {}

  std::string DrivePath(std::int32_t driveNumber) override;
  std::string LetterPath(char letter) override;
  std::optional<DeviceNumber> QueryDeviceNumber(const std::string& path) override;
  std::optional<DiskGeometry> QueryGeometry(const std::string& path) override;
  std::optional<DriveLayout> QueryLayout(const std::string& path) override;
  DeviceWrite WriteLayout(const std::string& path, const DriveLayout& layout) override;
  bool WritePartitionInfo(const std::string& path, const PartitionInfoUpdate& update) override;
  std::optional<DeviceDescriptor> QueryDeviceDescriptor(const std::string& path) override;
  std::uint32_t LogicalDrives() override;
  std::optional<std::vector<std::string>> InterfacePaths(const Guid& interfaceClass) override;
  Guid NewGuid() override;

 private:
  HelperClient& Helper_;
};

}  // namespace hibernest
