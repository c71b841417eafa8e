#pragma once

// Where new partitions go and how far a partition can grow: the free regions
// of a table, first fit at 1 MiB boundaries, and the gap that each logical
// partition needs for its boot record. Pure arithmetic on sectors.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/PartitionTables.h"

namespace hibernest {

constexpr std::uint64_t kBytesPerMB = 1048576;

// A run of free sectors, both ends included.
struct FreeRegion {
  std::uint64_t First = 0;
  std::uint64_t Last = 0;

  std::uint64_t Sectors() const { return Last - First + 1; }
  friend bool operator==(const FreeRegion&, const FreeRegion&) = default;
};

// Sectors in one MB: the alignment of every new partition.
std::uint64_t SectorsPerMB(const PartitionTable& table);

// The free regions where a partition of `role` may lie, in disk order:
// Primary: outside every partition (and on MBR outside the extended one),
// from PlacementStart to LastUsable (on MBR at most to the last sector that an
// MBR entry can address). Logical: inside the extended partition, around each
// logical partition's data and its boot record; none on GPT or without an
// extended partition.
std::vector<FreeRegion> FreeRegions(const PartitionTable& table, PartitionRole role);

// Where a new partition of `role` and `sizeSectors` starts: the first free
// region (in disk order) that holds it at a 1 MB boundary; a logical partition
// also keeps LogicalGap sectors before it for its boot record. Nothing when no
// region holds it.
std::optional<std::uint64_t> FirstFit(const PartitionTable& table, PartitionRole role,
                                      std::uint64_t sizeSectors);

// The largest partition of `role` that FirstFit would place, in sectors.
std::uint64_t LargestFit(const PartitionTable& table, PartitionRole role);

// All free sectors of the table: the primary regions plus the logical ones.
std::uint64_t FreeSectors(const PartitionTable& table);

// How many free sectors directly follow the partition: up to the next
// partition, the next logical partition's boot record, the end of the extended
// partition (for a logical one) or the end of the usable area.
std::uint64_t FreeAfter(const PartitionTable& table, const TablePartition& partition);

// The number a new partition of `role` gets: the lowest free primary slot
// (MBR), the end of the logical chain (MBR), the lowest unused entry (GPT).
// Nothing when there is none.
std::optional<std::int32_t> NewPartitionNumber(const PartitionTable& table, PartitionRole role);

}  // namespace hibernest
