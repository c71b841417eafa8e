#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "disk/DiskInfo.h"
#include "disk/Guid.h"
#include "disk/ScannedDisk.h"
#include "platform/DiskDevices.h"

namespace hibernest {

// The most entries a drive layout may have for the disk layer to read it: the
// 128 partitions of a record and one more. A drive with more is unreadable.
constexpr std::size_t kLayoutEntryCapacity = 129;

// The program's one way to the disks. Every operation asks the DiskDevices
// port afresh and keeps nothing between calls; failures come back as the
// documented fallback values, never as exceptions. One shared instance.
class TDisk final {
 public:
  // The shared instance; the first call creates it on `devices`, later calls
  // return it unchanged (the port of the first call stays bound).
  static TDisk& GetInstance(DiskDevices& devices);
  // The existing shared instance. Calling it before the instance exists is a
  // programming error and ends the program.
  static TDisk& GetInstance();
  static bool HasInstance();
  // Destroys the shared instance, if there is one; the next GetInstance(devices) binds anew.
  static void ReleaseInstance();

  TDisk(const TDisk&) = delete;
  TDisk& operator=(const TDisk&) = delete;

  // The request family: one request each, sent to a path.
  std::optional<DiskGeometry> QueryGeometry(const std::string& path);
  // Nothing also when the layout has more than kLayoutEntryCapacity entries.
  std::optional<DriveLayout> QueryLayout(const std::string& path);
  // Logs "FileName=" and the path once the path was opened for the write.
  bool WriteLayout(const std::string& path, const DriveLayout& layout);
  bool WritePartitionInfo(const std::string& path, const PartitionInfoUpdate& update);
  std::optional<DeviceDescriptor> QueryDeviceDescriptor(const std::string& path);
  std::optional<DeviceNumber> QueryDeviceNumber(const std::string& path);

  // 7 for a disk drive; 34 when the drive cannot be queried or does not exist.
  std::int32_t GetDeviceType(std::int32_t driveNumber);
  // 12 fixed, 11 removable; 0 when the drive cannot be queried.
  std::int32_t GetMediaType(std::int32_t driveNumber);
  // True when the system refuses every write to the drive; false also when it cannot be asked.
  bool IsReadOnly(std::int32_t driveNumber);
  // The same for the volume behind a drive letter.
  std::int32_t GetVolumeMediaType(char driveLetter);
  // The drive's product identification as it reports it, blanks kept; empty when there is none.
  std::string GetProductId(std::int32_t driveNumber);
  // The lowest drive letter 'C' to 'Z' of a fixed volume on the partition, or a blank.
  char FindDriveLetter(std::int32_t driveNumber, std::int32_t partitionNumber);
  // Fills the record from the drive's layout; false, with the record untouched,
  // when the layout cannot be read.
  bool ReadDiskInfo(DiskInfo& info, std::int32_t driveNumber);
  // The drive's table identity and size, what a script is checked against
  // later; nothing when either cannot be read.
  std::optional<ScannedDisk> IdentifyDisk(std::int32_t driveNumber);
  // The path of the volume (or else the hidden volume) on the partition, or empty text.
  std::string FindVolumePath(std::int32_t driveNumber, std::int32_t partitionNumber);
  // The path of the interface of the class that leads to the partition, or
  // empty text; when several do, the last one listed.
  std::string FindInterfacePath(const Guid& interfaceClass, std::int32_t driveNumber,
                                std::int32_t partitionNumber);

  // Edits of one partition entry. The MBR ones go through the partition's volume.
  bool SetMbrPartitionType(std::int32_t driveNumber, std::int32_t partitionNumber,
                           std::uint8_t partitionType);
  bool DeletePartition(std::int32_t driveNumber, std::int32_t partitionNumber);
  // The GPT ones rewrite the drive's layout. Each type change gives the
  // partition a fresh unique GUID. Both refuse (false, nothing written) a
  // layout that is not GPT or has no such partition.
  bool SetGptPartitionType(std::int32_t driveNumber, std::int32_t partitionNumber,
                           const Guid& partitionType);
  bool DeleteLayoutEntry(std::int32_t driveNumber, std::int32_t partitionNumber);

 private:
  explicit TDisk(DiskDevices& devices);
  ~TDisk() = default;

  DiskDevices& Devices_;

  static TDisk* Instance_;
};

}  // namespace hibernest
