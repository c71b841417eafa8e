/*
 * Looks up entries of a partition table held in memory and checks that table for a fault that bars
 * writing it. The check tests each entry against the disk, the usable range and the extended
 * partition, and collects sector spans in two groups. Each group is then sorted by first sector,
 * so comparing neighbours is enough to find an overlap.
 */
#include "platform/linux/FdiskLabel.h"

#include <algorithm>

namespace hibernest {

const FdiskEntry* FdiskLabel::Find(std::int32_t partNum) const {
  for (const FdiskEntry& entry : Entries) {
    if (entry.PartNum == partNum) return &entry;
  }
  return nullptr;
}

const FdiskEntry* FdiskLabel::Container() const {
  for (const FdiskEntry& entry : Entries) {
    if (entry.IsContainer) return &entry;
  }
  return nullptr;
}

std::string FdiskLabel::Problem() const {
  struct Span {
    std::uint64_t First;
    std::uint64_t Last;
    std::int32_t PartNum;
  };
  // The extended partition itself lands in top, so logical ones need a list of their own or they
  // would count as overlapping it.
  std::vector<Span> top;
  std::vector<Span> nested;
  const FdiskEntry* container = Container();
  const bool gpt = Kind == FdiskLabelKind::Gpt;
  for (const FdiskEntry& e : Entries) {
    const std::string name = "partition " + std::to_string(e.PartNum);
    if (e.SizeSectors == 0) return name + " has no size";
    // Inclusive end: start 2048 with size 100 ends at 2147. A sum that wraps past 64 bits comes
    // out below the start.
    const std::uint64_t last = e.StartSector + e.SizeSectors - 1;
    if (last < e.StartSector || last >= TotalSectors) return name + " ends beyond the disk";
    if (gpt && (e.StartSector < FirstUsableLba || last > LastUsableLba)) {
      return name + " lies outside the usable sectors " + std::to_string(FirstUsableLba) + " to " +
             std::to_string(LastUsableLba);
    }
    if (e.StartSector == 0) return name + " starts in the first sector";
    if (!e.IsLogical) {
      top.push_back({e.StartSector, last, e.PartNum});
      continue;
    }
    if (container == nullptr) return name + " is logical, but there is no extended partition";
    const std::uint64_t record = e.BootRecordSector;
    if (record >= e.StartSector || record < container->StartSector ||
        last > container->StartSector + container->SizeSectors - 1) {
      return name + " or its boot record lies outside the extended partition";
    }
    // The span begins at the boot record, so a neighbour may not cover that sector either.
    nested.push_back({record, last, e.PartNum});
  }
  for (std::vector<Span>* spans : {&top, &nested}) {
    std::sort(spans->begin(), spans->end(),
              [](const Span& a, const Span& b) { return a.First < b.First; });
    for (std::size_t i = 1; i < spans->size(); ++i) {
      if ((*spans)[i].First <= (*spans)[i - 1].Last) {
        return "partitions " + std::to_string((*spans)[i - 1].PartNum) + " and " +
               std::to_string((*spans)[i].PartNum) + " overlap";
      }
    }
  }
  return {};
}

}  // namespace hibernest
