/*
 * Works out which sectors of a partition table are free and what fits in them, from the table in
 * memory alone. FreeRegions collects the taken spans of the area that a role may use and has Gaps
 * return what lies between them; placement, largest size, free totals and growth are all answered
 * from those regions. FirstFit and LargestFit share LowestStart, so a size that one reports is a
 * size that the other can place.
 */
#include "diskpart/FreeSpace.h"

#include <algorithm>

namespace hibernest {
namespace {

// The last sector that an MBR entry can address as an end.
constexpr std::uint64_t kMbrLastSector = 0xFFFFFFFFull;

struct Span {
  std::uint64_t First;
  std::uint64_t Last;
};

// The gaps of [first, last] that none of `taken` covers.
std::vector<FreeRegion> Gaps(std::uint64_t first, std::uint64_t last, std::vector<Span> taken) {
  std::vector<FreeRegion> gaps;
  if (first > last) return gaps;
  // The sweep below needs the spans in order of their start.
  std::sort(taken.begin(), taken.end(), [](const Span& a, const Span& b) {
    return a.First < b.First || (a.First == b.First && a.Last < b.Last);
  });
  // next is the lowest sector not yet known to be taken. For 10 to 100 with 20-29 and 25-40 taken,
  // it goes 10, 30, 41, and the gaps are 10-19 and 41-100.
  std::uint64_t next = first;
  for (const Span& span : taken) {
    if (span.Last < next) continue;
    if (span.First > last) break;
    if (span.First > next) gaps.push_back({next, span.First - 1});
    // Returning here also keeps span.Last + 1 below from overflowing, since span.Last is then less
    // than last.
    if (span.Last >= last) return gaps;
    next = std::max(next, span.Last + 1);
  }
  if (next <= last) gaps.push_back({next, last});
  return gaps;
}

// The alignment must not be 0, which SectorsPerMB ensures. Sector 2049 at alignment 2048 gives
// 4096; 4096 stays.
std::uint64_t AlignUp(std::uint64_t sector, std::uint64_t alignment) {
  const std::uint64_t rest = sector % alignment;
  return rest == 0 ? sector : sector + (alignment - rest);
}

bool HasLogical(const PartitionTable& table) {
  return std::any_of(table.Partitions.begin(), table.Partitions.end(),
                     [](const TablePartition& p) { return p.Role == PartitionRole::Logical; });
}

// The lowest sector a new partition of `role` may start at within `region`.
std::uint64_t LowestStart(const PartitionTable& table, PartitionRole role,
                          const FreeRegion& region) {
  std::uint64_t lowest = std::max(region.First, table.PlacementStart);
  // At least one sector is kept even if LogicalGap is 0. With a gap of 63, 512-byte sectors and a
  // region from 4096, the lowest start 4159 is aligned up to 6144.
  if (role == PartitionRole::Logical) {
    // Its boot record goes LogicalGap sectors before it, inside the same region.
    lowest = region.First + std::max<std::uint64_t>(table.LogicalGap, 1);
  }
  return AlignUp(lowest, SectorsPerMB(table));
}

}  // namespace

std::uint64_t SectorsPerMB(const PartitionTable& table) {
  // 512-byte sectors give 2048 and 4096-byte ones 256. The result is at least 1, so it can be
  // divided by.
  return table.SectorSize == 0 ? 1 : std::max<std::uint64_t>(kBytesPerMB / table.SectorSize, 1);
}

std::vector<FreeRegion> FreeRegions(const PartitionTable& table, PartitionRole role) {
  // The check for 0 sectors also protects TotalSectors - 1 below from wrapping round.
  if (table.Style == TableStyle::None || table.TotalSectors == 0) return {};
  std::vector<Span> taken;
  if (role == PartitionRole::Logical) {
    const TablePartition* container = table.Container();
    if (table.Style != TableStyle::Mbr || container == nullptr) return {};
    // With no logical partition yet, the first boot record goes at the
    // container's start; otherwise that sector holds the chain's first one.
    std::uint64_t first = container->StartSector;
    if (HasLogical(table)) taken.push_back({first, first});
    for (const TablePartition& p : table.Partitions) {
      if (p.Role != PartitionRole::Logical) continue;
      // Starting at the lower of the two sectors marks the space between boot record and data as
      // taken too.
      taken.push_back({std::min(p.BootRecordSector, p.StartSector), p.EndSector()});
    }
    return Gaps(first, container->EndSector(), std::move(taken));
  }
  for (const TablePartition& p : table.Partitions) {
    // Logical partitions are left out because the extended partition's own span stands for them.
    if (p.Role != PartitionRole::Logical) taken.push_back({p.StartSector, p.EndSector()});
  }
  std::uint64_t last = std::min(table.LastUsable, table.TotalSectors - 1);
  if (table.Style == TableStyle::Mbr) last = std::min(last, kMbrLastSector);
  return Gaps(std::max(table.FirstUsable, table.PlacementStart), last, std::move(taken));
}

std::optional<std::uint64_t> FirstFit(const PartitionTable& table, PartitionRole role,
                                      std::uint64_t sizeSectors) {
  if (sizeSectors == 0) return std::nullopt;
  for (const FreeRegion& region : FreeRegions(table, role)) {
    const std::uint64_t start = LowestStart(table, role, region);
    // Alignment can push the start past the end of a small region; the subtraction below would
    // then wrap to a huge size.
    if (start > region.Last) continue;
    if (region.Last - start + 1 >= sizeSectors) return start;
  }
  return std::nullopt;
}

std::uint64_t LargestFit(const PartitionTable& table, PartitionRole role) {
  std::uint64_t largest = 0;
  for (const FreeRegion& region : FreeRegions(table, role)) {
    const std::uint64_t start = LowestStart(table, role, region);
    if (start <= region.Last) largest = std::max(largest, region.Last - start + 1);
  }
  return largest;
}

std::uint64_t FreeSectors(const PartitionTable& table) {
  std::uint64_t total = 0;
  // The extended partition counts as taken for Primary, so its inside is counted just once, under
  // Logical. No alignment is applied, so the total can exceed what new partitions could use.
  for (const PartitionRole role : {PartitionRole::Primary, PartitionRole::Logical}) {
    for (const FreeRegion& region : FreeRegions(table, role)) total += region.Sectors();
  }
  return total;
}

std::uint64_t FreeAfter(const PartitionTable& table, const TablePartition& partition) {
  if (partition.Role == PartitionRole::Extended || partition.SizeSectors == 0) return 0;
  const std::uint64_t end = partition.EndSector();
  for (const FreeRegion& region : FreeRegions(table, partition.Role)) {
    // Only a region that begins on the very next sector counts; free space beyond another
    // partition is of no use for growing.
    if (region.First == end + 1) return region.Sectors();
  }
  return 0;
}

std::optional<std::int32_t> NewPartitionNumber(const PartitionTable& table, PartitionRole role) {
  if (table.Style == TableStyle::Mbr && role == PartitionRole::Logical) {
    if (table.Container() == nullptr) return std::nullopt;
    // Logical numbers start at 5, after the four primary slots: with 5 and 6 present the new one
    // is 7.
    std::int32_t last = 4;
    for (const TablePartition& p : table.Partitions) {
      if (p.Role == PartitionRole::Logical) last = std::max(last, p.PartNum);
    }
    return last + 1;
  }
  if (role != PartitionRole::Primary || table.Style == TableStyle::None) return std::nullopt;
  const std::int32_t slots =
      table.Style == TableStyle::Mbr ? 4 : static_cast<std::int32_t>(table.MaxEntries);
  // Numbers freed by a deletion are used again: with 1 and 3 present the result is 2.
  for (std::int32_t number = 1; number <= slots; ++number) {
    if (table.Find(number) == nullptr) return number;
  }
  return std::nullopt;
}

}  // namespace hibernest
