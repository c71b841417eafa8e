// The disk inventory: which fixed disks there are, their partitions, and where
// the hibernation partition is.
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/MainForm.h"
#include "diag/DebugConsole.h"
#include "disk/Disk.h"

namespace hibernest {
namespace {

constexpr std::uint64_t kBytesPerMB = 1048576;

const Guid& RapidStartGptType() {
  static const Guid type = *Guid::Parse(kRapidStartGptType);
  return type;
}

// "1MB (1048576)": whole megabytes, remainder dropped, then the bytes.
std::string MegabytesAndBytes(std::int64_t bytes) {
  const auto value = static_cast<std::uint64_t>(bytes);
  return std::to_string(value / kBytesPerMB) + "MB (" + std::to_string(value) + ")";
}

std::string TwoHexDigits(std::uint8_t value) {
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
      return nullptr;
  }
}

// GPT disks are tested by the type GUID only: their MBR type byte is never filled.
bool IsRapidStartPartition(std::int32_t style, const PartInfo& part) {
  if (style == PartitionStyleGpt) return part.PartTypeGuid == RapidStartGptType();
  return part.PartId == kRapidStartMbrType;
}

void LogDisk(TDebugConsole& log, std::int32_t index, const DiskInfo& disk) {
  log.Write("DiskIndex=" + std::to_string(index), LogHeading, true);
  log.WriteLine("DiskNum=" + std::to_string(disk.DiskNum));
  if (const char* style = StyleName(disk.PartitionStyle)) {
    log.WriteLine(std::string("PartitionStyle=") + style);
  }
  log.WriteLine("PartCount=" + std::to_string(static_cast<std::uint32_t>(disk.PartCount)));
  for (std::int32_t j = 0; j < disk.PartCount && j < kMaxPartitions; ++j) {
    const PartInfo& part = disk.Partitions[static_cast<std::size_t>(j)];
    log.Write("PartIndex=" + std::to_string(j), LogSection, true);
    log.WriteLine("PartNum=" + std::to_string(part.PartNum));
    log.WriteLine(std::string("PartDriveLetter=") + part.PartDriveLetter);
    if (disk.PartitionStyle == PartitionStyleGpt) {
      log.WriteLine("PartId=" + part.PartTypeGuid.ToString());
    } else {
      log.WriteLine(std::string("PartBootable=") + (part.PartBootable != 0 ? "True" : "False"));
      log.WriteLine("PartId=0x" + TwoHexDigits(part.PartId));
    }
    log.WriteLine("PartLen=" + MegabytesAndBytes(part.PartLen));
    log.WriteLine("PartOffset=" + MegabytesAndBytes(part.PartOffset));
  }
}

}  // namespace

bool TMainForm::ScanDisks() {
  TDebugConsole& log = TDebugConsole::GetInstance(false);
  TDisk& disk = TDisk::GetInstance(Platform_.disks);
  DiskCount = 0;
  for (std::int32_t n = 0; n < kMaxDisks; ++n) {
    if (disk.GetDeviceType(n) != kDeviceTypeDisk) continue;
    if (disk.GetMediaType(n) != kMediaTypeFixed) continue;
    DiskInfo& record = Disks[static_cast<std::size_t>(DiskCount)];
    // A record may only ever describe its own drive: a disk that cannot be
    // read is left out rather than counted with what the record held before.
    if (!disk.ReadDiskInfo(record, n)) {
      log.WriteLine("DiskNum=" + std::to_string(n) +
                    " left out: its partition layout cannot be read");
      continue;
    }
    ++DiskCount;
  }
  for (std::int32_t i = 0; i < DiskCount; ++i) {
    LogDisk(log, i, Disks[static_cast<std::size_t>(i)]);
  }
  return true;
}

bool TMainForm::FindRapidStartPart() {
  RapidStartDiskIndex = -1;
  RapidStartPartIndex = -1;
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

}  // namespace hibernest
