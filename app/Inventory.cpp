// The disk inventory: which fixed disks there are, their partitions, and where
// the hibernation partition is.
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/MainForm.h"
#include "diag/DebugConsole.h"
#include "disk/Disk.h"
#include "platform/DiskDevices.h"

namespace hibernest {
namespace {

constexpr std::uint64_t kBytesPerMB = 1048576;

// The text is parsed on the first call only and the result kept for later ones; the dereference
// relies on the constant being a well-formed GUID.
const Guid& RapidStartGptType() {
  static const Guid type = *Guid::Parse(kRapidStartGptType);
  return type;
}

// "1MB (1048576)": whole megabytes, remainder dropped, then the bytes.
std::string MegabytesAndBytes(std::int64_t bytes) {
  // The quotient drops any part of a megabyte, so 1572864 bytes give "1MB (1572864)"; the exact
  // count in brackets keeps what the rounding loses.
  const auto value = static_cast<std::uint64_t>(bytes);
  return std::to_string(value / kBytesPerMB) + "MB (" + std::to_string(value) + ")";
}

std::string TwoHexDigits(std::uint8_t value) {
  // Two digits and the terminating zero: a byte never needs more, so 7 becomes "07" and 255
  // becomes "FF".
  char text[3];
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value));
  return text;
}

const char* StyleName(std::int32_t style) {
  switch (style) {
    case PartitionStyleMbr:
      return "MBR";
    case PartitionStyleGpt:
      return "GPT";
    case PartitionStyleRaw:
      return "RAW";
    default:
      // Null makes DescribeDisk leave the style line out instead of printing a made-up name.
      return nullptr;
  }
}

// The lines that describe one inventory record; `heading` receives the
// coloured heading lines, `line` the ordinary ones.
template <typename Heading, typename Line>
void DescribeDisk(std::int32_t index, const DiskInfo& disk, Heading heading, Line line) {
  // The log and InventoryText both get their lines from here, so a line added or changed shows up
  // in both.
  heading("DiskIndex=" + std::to_string(index), LogHeading);
  line("DiskNum=" + std::to_string(disk.DiskNum));
  if (const char* style = StyleName(disk.PartitionStyle)) {
    line(std::string("PartitionStyle=") + style);
  }
  line("PartCount=" + std::to_string(static_cast<std::uint32_t>(disk.PartCount)));
  if (disk.ReadOnly) line("ReadOnly=True");
  if (!disk.TableDamage.empty()) line("TableDamage=" + disk.TableDamage);
  // PartCount is printed as it stands, but the walk also stops at kMaxPartitions, so a larger
  // count cannot lead past the partitions a record is taken to hold.
  for (std::int32_t j = 0; j < disk.PartCount && j < kMaxPartitions; ++j) {
    const PartInfo& part = disk.Partitions[static_cast<std::size_t>(j)];
    heading("PartIndex=" + std::to_string(j), LogSection);
    line("PartNum=" + std::to_string(part.PartNum));
    line(std::string("PartDriveLetter=") + part.PartDriveLetter);
    if (disk.PartitionStyle == PartitionStyleGpt) {
      line("PartId=" + part.PartTypeGuid.ToString());
    } else {
      line(std::string("PartBootable=") + (part.PartBootable != 0 ? "True" : "False"));
      line("PartId=0x" + TwoHexDigits(part.PartId));
    }
    line("PartLen=" + MegabytesAndBytes(part.PartLen));
    line("PartOffset=" + MegabytesAndBytes(part.PartOffset));
  }
}

void LogDisk(TDebugConsole& log, std::int32_t index, const DiskInfo& disk) {
  DescribeDisk(
      index, disk,
      [&log](const std::string& text, std::uint16_t attribute) {
        log.Write(text, attribute, true);
      },
      [&log](const std::string& text) { log.WriteLine(text); });
}

}  // namespace

// GPT disks are tested by the type GUID only: their MBR type byte is never filled.
bool IsRapidStartPartition(std::int32_t style, const PartInfo& part) {
  if (style == PartitionStyleGpt) return part.PartTypeGuid == RapidStartGptType();
  return part.PartId == kRapidStartMbrType;
}

// Refills the inventory from position 0. An inventory index is not a drive number: if drives 0 and
// 2 are fixed disks and drive 1 is not, records 0 and 1 carry DiskNum 0 and 2. The hibernation
// partition's indexes are not touched here, so FindRapidStartPart has to run again after a scan
// before they are used.
bool TMainForm::ScanDisks() {
  TDebugConsole& log = TDebugConsole::GetInstance(false);
  TDisk& disk = TDisk::GetInstance(Platform_.disks);
  DiskCount = 0;
  for (std::int32_t n = 0; n < kMaxDisks; ++n) {
    if (disk.GetDeviceType(n) != kDeviceTypeDisk) continue;
    if (disk.GetMediaType(n) != kMediaTypeFixed) continue;
    // Records from an earlier scan are reused and the list never shrinks here, so DiskCount, not
    // Disks.size(), says how many records are valid.
    if (Disks.size() <= static_cast<std::size_t>(DiskCount)) Disks.emplace_back();
    DiskInfo& record = Disks[static_cast<std::size_t>(DiskCount)];
    // A record may only ever describe its own drive: a disk that cannot be
    // read is left out rather than counted with what the record held before.
    if (!disk.ReadDiskInfo(record, n)) {
      log.WriteLine("DiskNum=" + std::to_string(n) +
                    " left out: its partition layout cannot be read");
      // DiskCount has not moved yet, so the next readable drive takes over this same record.
      continue;
    }
    record.ReadOnly = disk.IsReadOnly(n);
    // Kept under the same index as the record in Disks, so this must come before the count goes
    // up.
    ScannedDisks_[static_cast<std::size_t>(DiskCount)] = disk.IdentifyDisk(n);
    ++DiskCount;
  }
  for (std::int32_t i = 0; i < DiskCount; ++i) {
    LogDisk(log, i, Disks[static_cast<std::size_t>(i)]);
  }
  // The result is true even when no disk was found; DiskCount tells that case apart.
  return true;
}

// The first match in inventory order wins, and later ones are not looked at. Both indexes are -1
// when there is none, which the window's code tests as "nothing holds the choice".
bool TMainForm::FindRapidStartPart() {
  RapidStartDiskIndex = -1;
  RapidStartPartIndex = -1;
  // The inner break leaves only the partition loop; the test on RapidStartDiskIndex ends the disk
  // loop.
  for (std::int32_t i = 0; i < DiskCount && RapidStartDiskIndex < 0; ++i) {
    const DiskInfo& disk = Disks[static_cast<std::size_t>(i)];
    for (std::int32_t j = 0; j < disk.PartCount && j < kMaxPartitions; ++j) {
      if (IsRapidStartPartition(disk.PartitionStyle,
                                disk.Partitions[static_cast<std::size_t>(j)])) {
        RapidStartDiskIndex = i;
        RapidStartPartIndex = j;
        break;
      }
    }
  }
  TDebugConsole& log = TDebugConsole::GetInstance(false);
  log.WriteLine("RapidStartDiskIndex=" + std::to_string(RapidStartDiskIndex));
  log.WriteLine("RapidStartPartIndex=" + std::to_string(RapidStartPartIndex));
  return RapidStartDiskIndex >= 0;
}

// Fills both lists in step, one entry per inventory index, and asks the devices anew for each.
void TMainForm::ListInventoryDetails(std::vector<std::string>& products,
                                     std::vector<std::int64_t>& sizes) {
  TDisk& disk = TDisk::GetInstance(Platform_.disks);
  products.clear();
  sizes.clear();
  for (std::int32_t i = 0; i < DiskCount; ++i) {
    const std::int32_t number = Disks[static_cast<std::size_t>(i)].DiskNum;
    products.push_back(disk.GetProductId(number));
    const auto geometry = disk.QueryGeometry(Platform_.disks.DrivePath(number));
    // An unknown size still adds an entry, 0, or the later sizes would slip to the wrong disks.
    sizes.push_back(geometry ? geometry->DiskSize : 0);
  }
}

// Built from the stored records without reading a device, so it shows the state of the last scan
// and search.
std::string TMainForm::InventoryText() const {
  std::string text;
  const auto line = [&text](const std::string& l) { text += l + "\n"; };
  for (std::int32_t i = 0; i < DiskCount; ++i) {
    DescribeDisk(
        i, Disks[static_cast<std::size_t>(i)],
        [&line](const std::string& l, std::uint16_t /*attribute*/) { line(l); }, line);
  }
  line("RapidStartDiskIndex=" + std::to_string(RapidStartDiskIndex));
  line("RapidStartPartIndex=" + std::to_string(RapidStartPartIndex));
  return text;
}

}  // namespace hibernest
