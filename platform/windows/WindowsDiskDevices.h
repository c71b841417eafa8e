#pragma once

#include "platform/DiskDevices.h"
#include "platform/windows/DeviceRequests.h"

namespace hibernest {

// The disks of a Windows machine: drives as \\.\PhysicalDriveN, volumes by
// letter (\\?\X:) or device interface path, each request sent on a handle of
// its own with no more access than the request needs, through `requests`.
class WindowsDiskDevices final : public DiskDevices {
 public:
  explicit WindowsDiskDevices(DeviceRequests& requests);

  std::string DrivePath(std::int32_t driveNumber) override;
  std::string LetterPath(char letter) override;
  std::optional<DeviceNumber> QueryDeviceNumber(const std::string& path) override;
  std::optional<DiskGeometry> QueryGeometry(const std::string& path) override;
  // The answer buffer starts with room for 129 entries and doubles while the
  // system says it is too small, up to a bound; a layout is never cut short.
  std::optional<DriveLayout> QueryLayout(const std::string& path) override;
  // The layout write is followed by the request to read the drive's
  // properties afresh, so the system's view of the partitions follows it.
  DeviceWrite WriteLayout(const std::string& path, const DriveLayout& layout) override;
  bool WritePartitionInfo(const std::string& path, const PartitionInfoUpdate& update) override;
  std::optional<DeviceDescriptor> QueryDeviceDescriptor(const std::string& path) override;
  std::uint32_t LogicalDrives() override;
  std::optional<std::vector<std::string>> InterfacePaths(const Guid& interfaceClass) override;
  Guid NewGuid() override;

 private:
  DeviceRequests& Requests_;
};

}  // namespace hibernest
