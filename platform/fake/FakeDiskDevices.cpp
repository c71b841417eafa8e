/*
 * Answers device requests from disks, volumes and letters held in memory. A request is recorded
 * first and then its path is compared with the paths of the devices it applies to; a path that
 * matches none fails like an absent device. WriteLayout and WritePartitionInfo change the stored
 * layout. Since automatic volumes are worked out from the layouts at each lookup, a partition
 * removed by a write loses its volume at once.
 */
#include "platform/fake/FakeDiskDevices.h"

#include <algorithm>

namespace hibernest {
namespace {

constexpr const char* kDrivePrefix = "\\\\.\\PhysicalDrive";

// Gives one more than the highest number in use, so gaps are not filled: entries 1, 0 and 3 give
// 4, and a layout without numbered entries gives 1.
std::int32_t NextNumber(const DriveLayout& layout) {
  std::int32_t highest = 0;
  for (const PartitionEntry& entry : layout.Entries) {
    highest = std::max(highest, entry.PartitionNumber);
  }
  return highest + 1;
}

std::string AutoVolumePath(std::int32_t disk, std::int32_t partition) {
  return "\\\\?\\STORAGE#Volume#Disk" + std::to_string(disk) + "Part" + std::to_string(partition);
}

}  // namespace

PartitionEntry& FakeDiskDevices::Disk::AddPartition(std::int64_t offsetMB, std::int64_t lengthMB,
                                                    std::uint8_t mbrType) {
  PartitionEntry entry;
  entry.PartitionStyle = Layout.PartitionStyle;
  entry.StartingOffset = offsetMB * kMB;
  entry.PartitionLength = lengthMB * kMB;
  entry.PartitionNumber = NextNumber(Layout);
  entry.Mbr.PartitionType = mbrType;
  entry.Mbr.RecognizedPartition = true;
  // The start counted in sectors of 512 bytes: an offset of 1 MB gives 2048.
  entry.Mbr.HiddenSectors = static_cast<std::uint32_t>(entry.StartingOffset / 512);
  Layout.Entries.push_back(entry);
  // This points into a vector, so adding another entry to the disk can invalidate it; finish with
  // the reference first.
  return Layout.Entries.back();
}

PartitionEntry& FakeDiskDevices::Disk::AddGptPartition(std::int64_t offsetMB, std::int64_t lengthMB,
                                                       const Guid& type) {
  // Only the number, offset and length are wanted from this call. The style and the MBR fields it
  // fills in are replaced below.
  PartitionEntry& entry = AddPartition(offsetMB, lengthMB, 0);
  entry.PartitionStyle = 1;
  entry.Mbr = {};
  entry.Gpt.PartitionType = type;
  // Disk and partition number make the id distinct across disks while both stay below 256:
  // partition 2 on disk 1 begins A0 01 02.
  entry.Gpt.PartitionId.Bytes = {0xA0, static_cast<std::uint8_t>(Number),
                                 static_cast<std::uint8_t>(entry.PartitionNumber)};
  return entry;
}

PartitionEntry& FakeDiskDevices::Disk::AddContainer(std::int64_t offsetMB, std::int64_t lengthMB) {
  PartitionEntry entry;
  entry.PartitionStyle = 0;
  entry.StartingOffset = offsetMB * kMB;
  entry.PartitionLength = lengthMB * kMB;
  entry.Mbr.PartitionType = 0x0F;
  // No number is assigned, so NextNumber is not moved on by a container and AllVolumes makes no
  // volume of it.
  Layout.Entries.push_back(entry);
  return Layout.Entries.back();
}

void FakeDiskDevices::Disk::AddEmptyEntry() { Layout.Entries.emplace_back(); }

FakeDiskDevices::Disk& FakeDiskDevices::AddFixedDisk(std::int32_t number, std::int32_t style) {
  Disk& disk = Disks_.emplace_back();
  disk.Number = number;
  disk.Layout.PartitionStyle = style;
  disk.ProductId = "FAKE DISK " + std::to_string(number);
  if (style == 1) {
    disk.Layout.GptDiskId.Bytes = {0xD1, static_cast<std::uint8_t>(number)};
    disk.Layout.GptMaxPartitionCount = 128;
  }
  return disk;
}

FakeDiskDevices::Disk& FakeDiskDevices::AddRemovableDisk(std::int32_t number, std::int32_t style) {
  Disk& disk = AddFixedDisk(number, style);
  disk.MediaType = kMediaTypeRemovable;
  disk.ProductId = "FAKE STICK " + std::to_string(number);
  return disk;
}

FakeDiskDevices::Disk* FakeDiskDevices::FindDisk(std::int32_t number) {
  for (Disk& disk : Disks_) {
    if (disk.Number == number) return &disk;
  }
  return nullptr;
}

FakeDiskDevices::Volume& FakeDiskDevices::AddVolume(std::int32_t diskNumber,
                                                    std::int32_t partitionNumber, bool hidden) {
  Volume volume;
  // Numbered by the volumes added so far, so the first is Volume{0}. Automatic volumes have paths
  // of another form and cannot clash with these.
  volume.Path = "\\\\?\\Volume{" + std::to_string(Volumes_.size()) + "}";
  volume.DiskNumber = diskNumber;
  volume.PartitionNumber = partitionNumber;
  volume.Hidden = hidden;
  Volumes_.push_back(volume);
  // Valid only until the next AddVolume, which may move the vector's elements; AddLetter has the
  // same limit.
  return Volumes_.back();
}

FakeDiskDevices::Letter& FakeDiskDevices::AddLetter(char name, std::int32_t diskNumber,
                                                    std::int32_t partitionNumber) {
  Letter letter;
  letter.Name = name;
  letter.DiskNumber = diskNumber;
  letter.PartitionNumber = partitionNumber;
  Letters_.push_back(letter);
  return Letters_.back();
}

int FakeDiskDevices::CountCalls(const std::string& operation) const {
  return static_cast<int>(std::count_if(Calls.begin(), Calls.end(), [&](const Call& call) {
    return operation.empty() || call.Operation == operation;
  }));
}

void FakeDiskDevices::Record(const char* operation, const std::string& path) {
  Calls.push_back({operation, path});
}

FakeDiskDevices::Disk* FakeDiskDevices::DiskAt(const std::string& path) {
  for (Disk& disk : Disks_) {
    // A disk that does not open is passed over, so requests cannot tell it from a missing one.
    // FindDisk still finds it by number.
    if (disk.Opens && path == DrivePath(disk.Number)) return &disk;
  }
  return nullptr;
}

FakeDiskDevices::Letter* FakeDiskDevices::LetterAt(const std::string& path) {
  for (Letter& letter : Letters_) {
    if (letter.Opens && path == LetterPath(letter.Name)) return &letter;
  }
  return nullptr;
}

// Lists automatic volumes first, then those added by hand. The result is a copy, so changing it
// leaves the stored volumes alone.
std::vector<FakeDiskDevices::Volume> FakeDiskDevices::AllVolumes() const {
  std::vector<Volume> volumes;
  if (AutoVolumes) {
    for (const Disk& disk : Disks_) {
      for (const PartitionEntry& entry : disk.Layout.Entries) {
        if (entry.PartitionNumber == 0) continue;
        Volume volume;
        volume.Path = AutoVolumePath(disk.Number, entry.PartitionNumber);
        volume.DiskNumber = disk.Number;
        volume.PartitionNumber = entry.PartitionNumber;
        volumes.push_back(volume);
      }
    }
  }
  volumes.insert(volumes.end(), Volumes_.begin(), Volumes_.end());
  return volumes;
}

// Returns a copy because the list searched here is a temporary that ends with the call.
std::optional<FakeDiskDevices::Volume> FakeDiskDevices::VolumeAt(const std::string& path) const {
  for (const Volume& volume : AllVolumes()) {
    if (volume.Path == path) return volume;
  }
  return std::nullopt;
}

std::string FakeDiskDevices::DrivePath(std::int32_t driveNumber) {
  return kDrivePrefix + std::to_string(driveNumber);
}

std::string FakeDiskDevices::LetterPath(char letter) {
  // 'C' gives \\?\C: without a closing backslash; on Windows that names the volume itself, not its
  // root folder.
  return std::string("\\\\?\\") + letter + ":";
}

std::optional<DeviceNumber> FakeDiskDevices::QueryDeviceNumber(const std::string& path) {
  Record("QueryDeviceNumber", path);
  // A drive path answers with partition 0, which stands for the whole disk, as partitions count
  // from 1.
  if (const Disk* disk = DiskAt(path)) return DeviceNumber{disk->DeviceType, disk->Number, 0};
  if (const Letter* letter = LetterAt(path)) {
    // A letter that opens but cannot be queried ends the search here; its path is not tried as a
    // volume.
    if (!letter->Queryable) return std::nullopt;
    return DeviceNumber{kDeviceTypeDisk, letter->DiskNumber, letter->PartitionNumber};
  }
  if (const std::optional<Volume> volume = VolumeAt(path)) {
    if (!volume->Queryable) return std::nullopt;
    return DeviceNumber{kDeviceTypeDisk, volume->DiskNumber, volume->PartitionNumber};
  }
  return std::nullopt;
}

std::optional<DiskGeometry> FakeDiskDevices::QueryGeometry(const std::string& path) {
  Record("QueryGeometry", path);
  if (const Disk* disk = DiskAt(path)) {
    return DiskGeometry{disk->MediaType, 512, disk->Size, disk->ReadOnly};
  }
  // A letter reports its media type but a size of 0. Volume paths get no geometry.
  if (const Letter* letter = LetterAt(path)) return DiskGeometry{letter->MediaType, 512, 0};
  return std::nullopt;
}

std::optional<DriveLayout> FakeDiskDevices::QueryLayout(const std::string& path) {
  Record("QueryLayout", path);
  const Disk* disk = DiskAt(path);
  if (disk == nullptr || !disk->LayoutReadable) return std::nullopt;
  return disk->Layout;
}

DeviceWrite FakeDiskDevices::WriteLayout(const std::string& path, const DriveLayout& layout) {
  Record("WriteLayout", path);
  Disk* disk = DiskAt(path);
  // NotOpened means that nothing was sent, Refused below that the drive turned the write down. The
  // stored layout is unchanged in both cases.
  if (disk == nullptr || !disk->OpensForWriting) return DeviceWrite::NotOpened;
  if (disk->RefusesWrites) return DeviceWrite::Refused;
  // Replaces the layout as a whole: an entry missing from the argument is gone afterwards.
  disk->Layout = layout;
  return DeviceWrite::Written;
}

bool FakeDiskDevices::WritePartitionInfo(const std::string& path,
                                         const PartitionInfoUpdate& update) {
  Record("WritePartitionInfo", path);
  // Expects a volume path, not a drive path; the volume tells which disk and which partition
  // number to change.
  const std::optional<Volume> volume = VolumeAt(path);
  if (!volume) return false;
  const std::int32_t partitionNumber = volume->PartitionNumber;
  Disk* disk = FindDisk(volume->DiskNumber);
  if (disk == nullptr || !disk->Opens || !disk->OpensForWriting) return false;
  // Recorded before the refusal is checked, so PartitionInfoWrites includes refused updates, but
  // none for a volume or drive that could not be opened.
  PartitionInfoWrites.push_back(update);
  if (disk->RefusesWrites) return false;
  auto& entries = disk->Layout.Entries;
  const auto entry = std::find_if(entries.begin(), entries.end(), [&](const PartitionEntry& e) {
    return e.PartitionNumber == partitionNumber;
  });
  // A volume added by hand can name a partition the layout lacks. An update in another style than
  // the entry's fails too, as it would fill fields the entry does not use.
  if (entry == entries.end() || entry->PartitionStyle != update.PartitionStyle) return false;
  if (update.PartitionStyle == 1) {
    entry->Gpt = update.Gpt;
  } else if (update.MbrPartitionType == 0) {
    entries.erase(entry);  // the empty type: the partition is gone
  } else {
    entry->Mbr.PartitionType = update.MbrPartitionType;
  }
  return true;
}

std::optional<DeviceDescriptor> FakeDiskDevices::QueryDeviceDescriptor(const std::string& path) {
  Record("QueryDeviceDescriptor", path);
  const Disk* disk = DiskAt(path);
  if (disk == nullptr) return std::nullopt;
  return DeviceDescriptor{disk->ProductId};
}

std::uint32_t FakeDiskDevices::LogicalDrives() {
  Record("LogicalDrives", {});
  std::uint32_t mask = ExtraLetters;
  // Bit 0 is 'A', so 'C' adds 4 to the mask. Names must be capitals from 'A' to 'Z'. Letters that
  // do not open or cannot be queried are still shown as in use.
  for (const Letter& letter : Letters_) mask |= 1u << (letter.Name - 'A');
  return mask;
}

std::optional<std::vector<std::string>> FakeDiskDevices::InterfacePaths(
    const Guid& interfaceClass) {
  Record("InterfacePaths", interfaceClass.ToString());
  if (InterfaceListFails) return std::nullopt;
  const bool hidden = interfaceClass == kHiddenVolumeInterfaceClass;
  // A class other than the two volume classes succeeds with an empty list, while a failed listing
  // gives no list.
  if (!hidden && interfaceClass != kVolumeInterfaceClass) return std::vector<std::string>{};
  std::vector<std::string> paths;
  for (const Volume& volume : AllVolumes()) {
    if (volume.Hidden == hidden) paths.push_back(volume.Path);
  }
  return paths;
}

Guid FakeDiskDevices::NewGuid() {
  Guid guid;
  // The serial is the count of GUIDs issued so far plus one, which makes the series predictable.
  // Its low byte goes first: number 258 begins 02 01. Emptying IssuedGuids starts the series
  // again.
  const auto serial = static_cast<std::uint32_t>(IssuedGuids.size() + 1);
  guid.Bytes = {static_cast<std::uint8_t>(serial),
                static_cast<std::uint8_t>(serial >> 8),
                0x5E,
                0xED,
                0x00,
                0x00,
                0x00,
                0x40,
                0x80};
  IssuedGuids.push_back(guid);
  return guid;
}

}  // namespace hibernest
