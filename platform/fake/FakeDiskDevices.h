#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "disk/DiskInfo.h"
#include "platform/DiskDevices.h"

namespace hibernest {

// Disks, volumes and drive letters in memory. Edits change the layouts, so a
// later read sees them; every request is recorded with its path.
//
//   FakeDiskDevices devices;
//   auto& disk = devices.AddFixedDisk(0, PartitionStyleMbr);
//   disk.AddPartition(1, 100 * 1024, 0x07);   // offset and length in MB, type
//   devices.AddRemovableDisk(1);               // a USB stick
//   devices.AddFixedDisk(3).LayoutReadable = false;   // drive 2 is missing
//
// Every numbered partition is a volume of its own (AutoVolumes); tests of the
// volume search turn that off and add volumes by hand.
class FakeDiskDevices final : public DiskDevices {
 public:
  static constexpr std::int64_t kMB = 1024 * 1024;

  struct Disk {
    std::int32_t Number = 0;
    std::int32_t DeviceType = kDeviceTypeDisk;
    std::int32_t MediaType = kMediaTypeFixed;
    std::int64_t Size = 256 * 1024 * kMB;
    std::optional<std::string> ProductId;
    bool Opens = true;            // false: every request to the drive fails
    bool LayoutReadable = true;   // false: the layout request fails
    bool OpensForWriting = true;  // false: writes fail before anything is sent
    bool RefusesWrites = false;   // true: writes are sent and refused
    bool ReadOnly = false;        // what the geometry says of the drive
    DriveLayout Layout;

    // A partition of the disk's style with the next free number (1, 2, ...).
    // Offset and length in MB; `mbrType` is used on MBR and RAW disks.
    PartitionEntry& AddPartition(std::int64_t offsetMB, std::int64_t lengthMB,
                                 std::uint8_t mbrType = 0x07);
    // A GPT partition with the next free number and a made-up unique GUID.
    PartitionEntry& AddGptPartition(std::int64_t offsetMB, std::int64_t lengthMB, const Guid& type);
    // An extended-partition container: an MBR entry without a number.
    PartitionEntry& AddContainer(std::int64_t offsetMB, std::int64_t lengthMB);
    // An empty slot: an all-zero entry.
    void AddEmptyEntry();
  };

  struct Volume {
    std::string Path;
    std::int32_t DiskNumber = 0;
    std::int32_t PartitionNumber = 0;
    bool Hidden = false;    // listed in the hidden volume class instead
    bool Queryable = true;  // false: its device number request fails
  };

  struct Letter {
    char Name = 'C';
    std::int32_t DiskNumber = 0;
    std::int32_t PartitionNumber = 0;
    std::int32_t MediaType = kMediaTypeFixed;
    bool Opens = true;      // false: every request to the letter fails
    bool Queryable = true;  // false: only its device number request fails
  };

  struct Call {
    std::string Operation;
    std::string Path;
  };

  Disk& AddFixedDisk(std::int32_t number, std::int32_t style = PartitionStyleMbr);
  Disk& AddRemovableDisk(std::int32_t number, std::int32_t style = PartitionStyleMbr);
  Disk* FindDisk(std::int32_t number);
  Volume& AddVolume(std::int32_t diskNumber, std::int32_t partitionNumber, bool hidden = false);
  Letter& AddLetter(char name, std::int32_t diskNumber, std::int32_t partitionNumber);

  // Calls of one operation ("QueryLayout", "WriteLayout", ...), or of all when empty.
  int CountCalls(const std::string& operation = {}) const;

  // DiskDevices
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

  bool AutoVolumes = true;          // every numbered partition is a volume
  bool InterfaceListFails = false;  // the volume classes cannot be listed
  std::uint32_t ExtraLetters = 0;   // letters in use that lead to nothing (bit 0 'A')
  std::vector<Call> Calls;
  std::vector<PartitionInfoUpdate> PartitionInfoWrites;
  std::vector<Guid> IssuedGuids;

 private:
  Disk* DiskAt(const std::string& path);
  Letter* LetterAt(const std::string& path);
  std::optional<Volume> VolumeAt(const std::string& path) const;
  std::vector<Volume> AllVolumes() const;
  void Record(const char* operation, const std::string& path);

  std::deque<Disk> Disks_;  // stable addresses for the references handed out
  std::vector<Volume> Volumes_;
  std::vector<Letter> Letters_;
};

}  // namespace hibernest
