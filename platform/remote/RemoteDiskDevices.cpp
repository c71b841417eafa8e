/*
 * Answers disk queries by sending each one to the privileged helper and unpacking the single
 * record in its reply. Failed requests become the port's own empty values: an empty path, no
 * record or no drives. Callers therefore see a missing helper as a machine without that disk.
 * Direct writes and new identifiers never reach the helper.
 */
#include "platform/remote/RemoteDiskDevices.h"

#include "platform/linux/LinuxDiskDevices.h"
#include "platform/remote/RemoteCall.h"

namespace hibernest {
namespace {

std::string PathFields(const std::string& path) { return WireWriter().Text(path).Take(); }

// A record that the helper may answer with nothing: nothing also when it does not answer.
template <typename Record>
std::optional<Record> AskMaybe(HelperClient& helper, FrameKind kind, const std::string& path) {
  // Two optionals are flattened here: the outer one is empty when the request failed or the reply
  // was malformed, the inner one when the helper answered that it has no such record. Callers
  // cannot tell the two apart.
  return AskHelper<std::optional<Record>>(helper, kind, PathFields(path)).value_or(std::nullopt);
}

}  // namespace

std::string RemoteDiskDevices::DrivePath(std::int32_t driveNumber) {
  // No helper, no drive: an empty path opens nothing.
  return AskHelper<std::string>(Helper_, FrameKind::DrivePath, WireWriter().I32(driveNumber).Take())
      .value_or(std::string());
}

std::string RemoteDiskDevices::LetterPath(char letter) {
  // Sent as one unsigned byte, so 'C' travels as 67.
  return AskHelper<std::string>(Helper_, FrameKind::LetterPath,
                                WireWriter().U8(static_cast<std::uint8_t>(letter)).Take())
      .value_or(std::string());
}

std::optional<DeviceNumber> RemoteDiskDevices::QueryDeviceNumber(const std::string& path) {
  return AskMaybe<DeviceNumber>(Helper_, FrameKind::QueryDeviceNumber, path);
}

std::optional<DiskGeometry> RemoteDiskDevices::QueryGeometry(const std::string& path) {
  return AskMaybe<DiskGeometry>(Helper_, FrameKind::QueryGeometry, path);
}

std::optional<DriveLayout> RemoteDiskDevices::QueryLayout(const std::string& path) {
  return AskMaybe<DriveLayout>(Helper_, FrameKind::QueryLayout, path);
}

DeviceWrite RemoteDiskDevices::WriteLayout(const std::string&, const DriveLayout&) {
  return DeviceWrite::NotOpened;
}

bool RemoteDiskDevices::WritePartitionInfo(const std::string&, const PartitionInfoUpdate&) {
  return false;
}

std::optional<DeviceDescriptor> RemoteDiskDevices::QueryDeviceDescriptor(const std::string& path) {
  return AskMaybe<DeviceDescriptor>(Helper_, FrameKind::QueryDeviceDescriptor, path);
}

std::uint32_t RemoteDiskDevices::LogicalDrives() {
  // Zero also stands for a failed request.
  return AskHelper<std::uint32_t>(Helper_, FrameKind::LogicalDrives).value_or(0);
}

std::optional<std::vector<std::string>> RemoteDiskDevices::InterfacePaths(
    const Guid& interfaceClass) {
  return AskHelper<std::optional<std::vector<std::string>>>(Helper_, FrameKind::InterfacePaths,
                                                            WireWriter().Id(interfaceClass).Take())
      .value_or(std::nullopt);
}

// Made in this process, as random bytes need no rights.
Guid RemoteDiskDevices::NewGuid() { return LinuxDiskDevices::RandomGuid(); }

}  // namespace hibernest
