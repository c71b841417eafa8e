/*
 * Turns drive numbers, partition numbers and drive letters into device paths, queries those paths
 * through the DiskDevices port and edits partition entries. The number-based calls get a path from
 * the port and pass it to the Query and Write methods, where the layout size limit and the write
 * log sit. MBR edits look up the partition's volume and send it one small update; GPT edits read
 * the drive's whole layout, change that copy in memory and write it back. GetInstance(devices) has
 * to run before the overload without arguments, and the port must outlive the instance, which
 * holds a reference to it.
 */
#include "disk/Disk.h"

#include <cstdio>
#include <cstdlib>

#include "diag/DebugConsole.h"

namespace hibernest {
namespace {

// Looks the console up at each call instead of storing it in the class, because the console can be
// released while the program runs, as the tests do after each case.
TDebugConsole& Log() { return TDebugConsole::GetInstance(false); }

std::string Hex2(std::uint8_t value) {
  // Two digits and the terminator: a byte never needs more than "FF", and 7 becomes "07".
  char text[3];
  std::snprintf(text, sizeof(text), "%02X", value);
  return text;
}

// A path that gave no device number matches nothing, so callers can pass a failed query straight
// in.
bool Matches(const std::optional<DeviceNumber>& number, std::int32_t driveNumber,
             std::int32_t partitionNumber) {
  return number && number->DeviceNumber == driveNumber &&
         number->PartitionNumber == partitionNumber;
}

// Applies `change` to every entry that carries the partition number; entries
// without a number of their own never match. False when none does.
template <typename Change>
bool ChangeEntries(DriveLayout& layout, std::int32_t partitionNumber, Change change) {
  // The loop doesn't stop at the first hit. The result tells callers whether there is anything to
  // write back, since the change itself touches just the layout in memory.
  bool found = false;
  for (PartitionEntry& entry : layout.Entries) {
    if (entry.PartitionNumber != 0 && entry.PartitionNumber == partitionNumber) {
      change(entry);
      found = true;
    }
  }
  return found;
}

}  // namespace

// Null means no instance exists; HasInstance and both GetInstance overloads decide by it.
TDisk* TDisk::Instance_ = nullptr;

TDisk::TDisk(DiskDevices& devices) : Devices_(devices) {}

TDisk& TDisk::GetInstance(DiskDevices& devices) {
  if (Instance_ == nullptr) Instance_ = new TDisk(devices);
  return *Instance_;
}

TDisk& TDisk::GetInstance() {
  if (Instance_ == nullptr) {
    std::fputs("TDisk::GetInstance() called before the disk layer was created\n", stderr);
    std::abort();
  }
  return *Instance_;
}

bool TDisk::HasInstance() { return Instance_ != nullptr; }

// References handed out earlier dangle after this. Resetting the pointer lets the next
// GetInstance(devices) build a new instance, and makes a second release harmless, since deleting
// null does nothing.
void TDisk::ReleaseInstance() {
  delete Instance_;
  Instance_ = nullptr;
}

std::optional<DiskGeometry> TDisk::QueryGeometry(const std::string& path) {
  return Devices_.QueryGeometry(path);
}

std::optional<DriveLayout> TDisk::QueryLayout(const std::string& path) {
  std::optional<DriveLayout> layout = Devices_.QueryLayout(path);
  // 129 entries still pass and 130 do not. An oversized layout is reported like a failed query, so
  // the GPT edits refuse it instead of rewriting it.
  if (layout && layout->Entries.size() > kLayoutEntryCapacity) return std::nullopt;
  return layout;
}

bool TDisk::WriteLayout(const std::string& path, const DriveLayout& layout) {
  const DeviceWrite result = Devices_.WriteLayout(path, layout);
  if (result == DeviceWrite::NotOpened) return false;
  // Logged before the outcome is checked, so a write that failed after the path was opened leaves
  // its path in the log too.
  Log().WriteLine("FileName=" + path);
  return result == DeviceWrite::Written;
}

bool TDisk::WritePartitionInfo(const std::string& path, const PartitionInfoUpdate& update) {
  return Devices_.WritePartitionInfo(path, update);
}

std::optional<DeviceDescriptor> TDisk::QueryDeviceDescriptor(const std::string& path) {
  return Devices_.QueryDeviceDescriptor(path);
}

std::optional<DeviceNumber> TDisk::QueryDeviceNumber(const std::string& path) {
  return Devices_.QueryDeviceNumber(path);
}

std::int32_t TDisk::GetDeviceType(std::int32_t driveNumber) {
  const std::optional<DeviceNumber> number = QueryDeviceNumber(Devices_.DrivePath(driveNumber));
  return number ? number->DeviceType : kDeviceTypeUnknown;
}

std::int32_t TDisk::GetMediaType(std::int32_t driveNumber) {
  const std::optional<DiskGeometry> geometry = QueryGeometry(Devices_.DrivePath(driveNumber));
  return geometry ? geometry->MediaType : kMediaTypeUnknown;
}

bool TDisk::IsReadOnly(std::int32_t driveNumber) {
  const std::optional<DiskGeometry> geometry = QueryGeometry(Devices_.DrivePath(driveNumber));
  // An unanswered query counts as writable here, so false is no proof that a write will succeed.
  return geometry && geometry->ReadOnly;
}

std::int32_t TDisk::GetVolumeMediaType(char driveLetter) {
  const std::optional<DiskGeometry> geometry = QueryGeometry(Devices_.LetterPath(driveLetter));
  return geometry ? geometry->MediaType : kMediaTypeUnknown;
}

std::string TDisk::GetProductId(std::int32_t driveNumber) {
  const std::optional<DeviceDescriptor> descriptor =
      QueryDeviceDescriptor(Devices_.DrivePath(driveNumber));
  if (!descriptor || !descriptor->ProductId) return {};
  const std::string& id = *descriptor->ProductId;
  // Cuts at the first NUL, so "ABC\0DEF" gives "ABC". Without a NUL, find returns npos and substr
  // keeps the whole text.
  return id.substr(0, id.find('\0'));
}

char TDisk::FindDriveLetter(std::int32_t driveNumber, std::int32_t partitionNumber) {
  const std::uint32_t mask = Devices_.LogicalDrives();
  for (int bit = 2; bit <= 25; ++bit) {  // 'C' to 'Z'; 'A' and 'B' are never tried
    // Bit 0 stands for 'A', so a mask of 12 (bits 2 and 3) means 'C' and 'D' are in use.
    if ((mask & (1u << bit)) == 0) continue;
    const char letter = static_cast<char>('A' + bit);
    // Checked before the device number, so a volume that isn't fixed, or whose geometry can't be
    // read, is passed over without a second query.
    if (GetVolumeMediaType(letter) != kMediaTypeFixed) continue;
    if (Matches(QueryDeviceNumber(Devices_.LetterPath(letter)), driveNumber, partitionNumber)) {
      return letter;
    }
  }
  return ' ';
}

bool TDisk::ReadDiskInfo(DiskInfo& info, std::int32_t driveNumber) {
  const std::optional<DriveLayout> layout = QueryLayout(Devices_.DrivePath(driveNumber));
  // Leaves before the first assignment to the record, which keeps the caller's old contents whole
  // on failure.
  if (!layout) return false;
  info.DiskNum = driveNumber;
  info.PartitionStyle = layout->PartitionStyle;
  int filled = 0;
  for (const PartitionEntry& entry : layout->Entries) {
    // Unnumbered entries take no slot: entries numbered 1, 0, 3 fill slots 0 and 1, with PartNum 1
    // and 3. A slot index is therefore not a partition number.
    if (entry.PartitionNumber == 0) continue;
    // A layout may hold 129 entries but the record has 128 slots; a 129th numbered entry is
    // dropped rather than written past the array.
    if (filled == kMaxPartitions) break;
    PartInfo& part = info.Partitions[static_cast<std::size_t>(filled)];
    part.DiskNum = driveNumber;
    part.PartNum = entry.PartitionNumber;
    part.PartDriveLetter = FindDriveLetter(driveNumber, entry.PartitionNumber);
    part.PartOffset = entry.StartingOffset;
    part.PartLen = entry.PartitionLength;
    // The style is taken from the entry, not from the layout. An entry of any other style fills
    // neither group.
    if (entry.PartitionStyle == PartitionStyleMbr) {
      part.PartId = entry.Mbr.PartitionType;
      part.PartBootable = entry.Mbr.BootIndicator ? 1 : 0;
      part.PartRecognized = entry.Mbr.RecognizedPartition ? 1 : 0;
      part.PartHiddenSectors = entry.Mbr.HiddenSectors;
    } else if (entry.PartitionStyle == PartitionStyleGpt) {
      part.PartTypeGuid = entry.Gpt.PartitionType;
      part.PartGuid = entry.Gpt.PartitionId;
      part.PartAttributes = entry.Gpt.Attributes;
      part.PartName = entry.Gpt.Name;
    }
    ++filled;
  }
  // Slots from this index on are not cleared, so a reused record may still hold older partitions
  // there; readers must stop at PartCount.
  info.PartCount = filled;
  info.TableDamage = layout->TableDamage;
  return true;
}

std::optional<ScannedDisk> TDisk::IdentifyDisk(std::int32_t driveNumber) {
  const std::string path = Devices_.DrivePath(driveNumber);
  const std::optional<DiskGeometry> geometry = QueryGeometry(path);
  const std::optional<DriveLayout> layout = QueryLayout(path);
  // A negative size would wrap in the unsigned cast below, with -1 becoming 18446744073709551615,
  // so it counts as unreadable.
  if (!geometry || !layout || geometry->DiskSize < 0) return std::nullopt;
  ScannedDisk disk;
  disk.DiskNum = driveNumber;
  disk.SizeBytes = static_cast<std::uint64_t>(geometry->DiskSize);
  switch (layout->PartitionStyle) {
    case PartitionStyleMbr:
      disk.Identity = MbrTableIdentity(layout->MbrSignature);
      break;
    case PartitionStyleGpt:
      disk.Identity = GptTableIdentity(layout->GptDiskId);
      break;
    default:
      // A drive whose layout is neither MBR nor GPT, such as a raw one, is still identified, by
      // "none" and its size.
      disk.Identity = kNoTableIdentity;
      break;
  }
  return disk;
}

std::string TDisk::FindVolumePath(std::int32_t driveNumber, std::int32_t partitionNumber) {
  std::string path = FindInterfacePath(kVolumeInterfaceClass, driveNumber, partitionNumber);
  // Hidden volumes are searched just when no ordinary volume leads to the partition, so an
  // ordinary one wins when both exist.
  if (path.empty()) {
    path = FindInterfacePath(kHiddenVolumeInterfaceClass, driveNumber, partitionNumber);
  }
  return path;
}

std::string TDisk::FindInterfacePath(const Guid& interfaceClass, std::int32_t driveNumber,
                                     std::int32_t partitionNumber) {
  std::string result;
  const std::optional<std::vector<std::string>> paths = Devices_.InterfacePaths(interfaceClass);
  if (!paths) return result;
  // Every member is visited; one that cannot be queried is no match and keeps
  // an earlier match.
  for (const std::string& path : *paths) {
    if (Matches(QueryDeviceNumber(path), driveNumber, partitionNumber)) result = path;
  }
  return result;
}

bool TDisk::SetMbrPartitionType(std::int32_t driveNumber, std::int32_t partitionNumber,
                                std::uint8_t partitionType) {
  TDebugConsole& log = Log();
  log.Write("SetMbrPartitionType", LogHeading, true);
  log.WriteLine("DiskNum=" + std::to_string(driveNumber));
  log.WriteLine("PartNum=" + std::to_string(partitionNumber));
  log.WriteLine("PartType=0x" + Hex2(partitionType));
  const std::string volume = FindVolumePath(driveNumber, partitionNumber);
  PartitionInfoUpdate update;
  update.PartitionStyle = PartitionStyleMbr;
  update.MbrPartitionType = partitionType;
  // An empty path means no volume was found; the && then keeps the update from being sent, and the
  // result is logged as False.
  const bool result = !volume.empty() && WritePartitionInfo(volume, update);
  log.WriteLine(std::string("res=") + (result ? "True" : "False"));
  return result;
}

bool TDisk::DeletePartition(std::int32_t driveNumber, std::int32_t partitionNumber) {
  Log().Write("TDisk::DeletePartition", LogHeading, true);
  const std::string volume = FindVolumePath(driveNumber, partitionNumber);
  // The default-built update is what carries the deletion, so changing the defaults of
  // PartitionInfoUpdate would change what this sends.
  PartitionInfoUpdate update;  // MBR style, type 0: the empty entry
  return !volume.empty() && WritePartitionInfo(volume, update);
}

bool TDisk::SetGptPartitionType(std::int32_t driveNumber, std::int32_t partitionNumber,
                                const Guid& partitionType) {
  // Drawn before the layout is read, so a call that then refuses has used up a GUID without
  // storing it.
  const Guid newId = Devices_.NewGuid();
  const std::string path = Devices_.DrivePath(driveNumber);
  std::optional<DriveLayout> layout = QueryLayout(path);
  if (!layout || layout->PartitionStyle != PartitionStyleGpt) return false;
  const bool found = ChangeEntries(*layout, partitionNumber, [&](PartitionEntry& entry) {
    entry.Gpt.PartitionType = partitionType;
    entry.Gpt.PartitionId = newId;
  });
  // The layout goes back to the drive path it was read from, with the other entries as they were
  // read. When no entry matched, nothing is written.
  return found && WriteLayout(path, *layout);
}

bool TDisk::DeleteLayoutEntry(std::int32_t driveNumber, std::int32_t partitionNumber) {
  const std::string path = Devices_.DrivePath(driveNumber);
  std::optional<DriveLayout> layout = QueryLayout(path);
  // MBR layouts are refused here; their partitions are removed through DeletePartition.
  if (!layout || layout->PartitionStyle != PartitionStyleGpt) return false;
  // The entry count stays: the cleared entry remains as an empty one.
  const bool found = ChangeEntries(*layout, partitionNumber,
                                   [](PartitionEntry& entry) { entry = PartitionEntry{}; });
  return found && WriteLayout(path, *layout);
}

}  // namespace hibernest
