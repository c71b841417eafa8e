#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disk/Guid.h"

namespace hibernest {

// One partition as libfdisk reads it, numbered the way Linux numbers it.
struct FdiskEntry {
  std::int32_t PartNum = 0;  // MBR: slots 1 to 4, logical partitions from 5; GPT: entry index + 1
  bool IsContainer = false;  // an MBR extended partition
  bool IsLogical = false;    // an MBR partition inside the extended one
  std::uint64_t StartSector = 0;
  std::uint64_t SizeSectors = 0;
  std::uint64_t BootRecordSector = 0;  // an MBR logical partition's extended boot record
  bool TypeKnown = false;              // libfdisk has a name for the type
  std::uint8_t MbrType = 0;            // MBR only
  bool Bootable = false;               // MBR only
  Guid TypeGuid;                       // GPT only
  Guid UniqueGuid;                     // GPT only
  std::uint64_t Attributes = 0;        // GPT only
  std::string Name;                    // GPT only, UTF-8

  friend bool operator==(const FdiskEntry&, const FdiskEntry&) = default;
};

enum class FdiskLabelKind { None, Mbr, Gpt };

// A partition table as read: its kind, the device's geometry and the used entries.
struct FdiskLabel {
  FdiskLabelKind Kind = FdiskLabelKind::None;
  std::uint32_t SectorSize = 512;
  std::uint64_t TotalSectors = 0;
  std::uint32_t MbrId = 0;           // MBR only
  Guid DiskGuid;                     // GPT only
  std::uint64_t FirstUsableLba = 0;  // GPT only
  std::uint64_t LastUsableLba = 0;   // GPT only
  std::uint32_t MaxEntries = 0;      // GPT: size of the entry array
  std::uint64_t FirstLba = 0;        // MBR: where libfdisk lets partitions start, which is
                                     // also how far before a logical partition its boot record goes
  std::vector<FdiskEntry> Entries;   // used entries in partition-number order

  const FdiskEntry* Find(std::int32_t partNum) const;
  const FdiskEntry* Container() const;
  // Why the table must not be written: partitions that overlap or reach past
  // the usable sectors, logical partitions or their boot records outside the
  // extended partition or over one another. Empty text when there is none.
  std::string Problem() const;
};

}  // namespace hibernest
