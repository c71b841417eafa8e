#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disk/Guid.h"

namespace hibernest {

// Device types that the device number request reports.
constexpr std::int32_t kDeviceTypeDisk = 7;      // a disk drive
constexpr std::int32_t kDeviceTypeUnknown = 34;  // what a failed request stands for

// Media types that the geometry request reports.
constexpr std::int32_t kMediaTypeUnknown = 0;
constexpr std::int32_t kMediaTypeRemovable = 11;
constexpr std::int32_t kMediaTypeFixed = 12;

// Device interface classes of volumes and of hidden volumes (the volume search).
constexpr Guid kVolumeInterfaceClass{{0x0D, 0x63, 0xF5, 0x53, 0xBF, 0xB6, 0xD0, 0x11, 0x94, 0xF2,
                                      0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
constexpr Guid kHiddenVolumeInterfaceClass{{0x28, 0x8A, 0x10, 0x7F, 0x33, 0x98, 0x3B, 0x4B, 0xB7,
                                            0x80, 0x2C, 0x6B, 0x5F, 0xA5, 0xC0, 0x62}};

// The device a path leads to: a whole drive (PartitionNumber 0) or one of its partitions.
struct DeviceNumber {
  std::int32_t DeviceType = kDeviceTypeUnknown;
  std::int32_t DeviceNumber = 0;     // the drive number N
  std::int32_t PartitionNumber = 0;  // 0 for the whole drive
};

// Size and kind of the medium behind a path, and whether the system lets anything write to it.
struct DiskGeometry {
  std::int32_t MediaType = kMediaTypeUnknown;
  std::uint32_t BytesPerSector = 0;
  std::int64_t DiskSize = 0;  // bytes
  // The drive itself is read-only (the kernel's read-only flag, the disk's read-only
  // attribute): every change of its table would be refused.
  bool ReadOnly = false;
};

// The MBR member of a layout entry.
struct MbrPartitionData {
  std::uint8_t PartitionType = 0;
  bool BootIndicator = false;
  bool RecognizedPartition = false;
  std::uint32_t HiddenSectors = 0;

  friend bool operator==(const MbrPartitionData&, const MbrPartitionData&) = default;
};

// The GPT member of a layout entry.
struct GptPartitionData {
  Guid PartitionType;
  Guid PartitionId;
  std::uint64_t Attributes = 0;
  std::array<char16_t, 36> Name{};  // UTF-16, zero-padded

  friend bool operator==(const GptPartitionData&, const GptPartitionData&) = default;
};

// One entry of a drive layout. Only the member that PartitionStyle names is
// meaningful. An all-zero entry is an empty one; PartitionNumber 0 marks an
// entry that has no number of its own (an extended-partition container).
struct PartitionEntry {
  std::int32_t PartitionStyle = 0;
  std::int64_t StartingOffset = 0;   // bytes
  std::int64_t PartitionLength = 0;  // bytes
  std::int32_t PartitionNumber = 0;
  bool RewritePartition = false;
  MbrPartitionData Mbr;
  GptPartitionData Gpt;

  friend bool operator==(const PartitionEntry&, const PartitionEntry&) = default;
};

// The partition table of a drive with its entries in table order.
struct DriveLayout {
  std::int32_t PartitionStyle = 2;  // 0 MBR, 1 GPT, 2 RAW
  std::uint32_t MbrSignature = 0;   // MBR only
  Guid GptDiskId;                   // GPT only
  std::int64_t GptStartingUsableOffset = 0;
  std::int64_t GptUsableLength = 0;
  std::uint32_t GptMaxPartitionCount = 0;
  std::vector<PartitionEntry> Entries;
  // GPT: how the table's two copies stand apart (one damaged, or both whole with different
  // entries, as a table write cut off leaves them) and which one the drive reads as, in words
  // ("the first of ... is damaged; the disk reads as the second"); empty when they agree.
  std::string TableDamage;
};

// A change of one partition, sent to the partition's own volume: on MBR the
// type byte (0, the empty type, removes the partition), on GPT the whole member.
struct PartitionInfoUpdate {
  std::int32_t PartitionStyle = 0;
  std::uint8_t MbrPartitionType = 0;
  GptPartitionData Gpt;
};

// What a drive says about itself.
struct DeviceDescriptor {
  std::optional<std::string> ProductId;  // nothing when the device reports none
};

// How a write went.
enum class DeviceWrite {
  NotOpened,  // the path could not be opened for writing; nothing was sent
  Refused,    // the request was sent and refused; nothing changed
  Written,
};

// The disks of the machine as the disk layer reaches them: drives by number,
// volumes by drive letter or interface path, and the requests they answer.
// Paths are the adapter's own text; every request opens its path afresh.
class DiskDevices {
 public:
  virtual ~DiskDevices() = default;

  // The path of drive number N; a path that opens nothing when there is no such drive.
  virtual std::string DrivePath(std::int32_t driveNumber) = 0;
  // The path of the volume behind a drive letter.
  virtual std::string LetterPath(char letter) = 0;

  // Device type and numbers of what the path leads to; nothing when it cannot be opened.
  virtual std::optional<DeviceNumber> QueryDeviceNumber(const std::string& path) = 0;
  // Media type and size; nothing when the path cannot be opened or has no medium.
  virtual std::optional<DiskGeometry> QueryGeometry(const std::string& path) = 0;
  // The partition table of a drive path; nothing when it cannot be read.
  virtual std::optional<DriveLayout> QueryLayout(const std::string& path) = 0;
  // Replaces the drive's partition table by `layout`, as read before and changed.
  virtual DeviceWrite WriteLayout(const std::string& path, const DriveLayout& layout) = 0;
  // Changes the partition that a volume path leads to; false when it did not happen.
  virtual bool WritePartitionInfo(const std::string& path, const PartitionInfoUpdate& update) = 0;
  // The drive's description; nothing when the path cannot be opened.
  virtual std::optional<DeviceDescriptor> QueryDeviceDescriptor(const std::string& path) = 0;

  // Bit mask of the drive letters in use: bit 0 is 'A', bit 25 is 'Z'.
  virtual std::uint32_t LogicalDrives() = 0;
  // Paths of the present interfaces of a device interface class, in the
  // system's order; nothing when the class cannot be listed at all.
  virtual std::optional<std::vector<std::string>> InterfacePaths(const Guid& interfaceClass) = 0;

  // A new random GUID.
  virtual Guid NewGuid() = 0;
};

}  // namespace hibernest
