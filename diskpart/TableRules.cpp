/*
 * Computes what an edit makes of a partition table and judges whether a table is sound, all in
 * memory. Applied changes a copy and does not judge the result, so an overlap that an edit causes
 * shows only when TableProblem reads the new table. TableProblem first checks each partition by
 * itself, then compares partitions with one another, and returns the first problem it meets as
 * text.
 */
#include "diskpart/TableRules.h"

#include <algorithm>
#include <vector>

namespace hibernest {
namespace {

constexpr std::uint64_t kMbrField = 0xFFFFFFFFull;

std::string Named(const TablePartition& p) { return "partition " + std::to_string(p.PartNum); }

}  // namespace

PartitionTable Applied(const PartitionTable& table, const TableEdit& edit) {
  PartitionTable after = table;
  std::vector<TablePartition>& parts = after.Partitions;
  const auto byNumber = [](const TablePartition& a, const TablePartition& b) {
    return a.PartNum < b.PartNum;
  };
  switch (edit.Kind) {
    case TableEditKind::Add: {
      TablePartition added;
      added.PartNum = edit.PartNum;
      added.Role = edit.Role;
      added.StartSector = edit.StartSector;
      added.SizeSectors = edit.SizeSectors;
      if (table.Style == TableStyle::Gpt) {
        added.TypeGuid = edit.TypeGuid;
      } else {
        added.MbrType = edit.MbrType;
      }
      // With a gap of 2048, a later logical partition starting at sector 206848 gets its boot
      // record at 204800. The first one uses the extended partition's start instead, because the
      // chain is entered there.
      if (edit.Role == PartitionRole::Logical) {
        const bool first = std::none_of(parts.begin(), parts.end(), [](const TablePartition& p) {
          return p.Role == PartitionRole::Logical;
        });
        const TablePartition* container = table.Container();
        added.BootRecordSector = first && container != nullptr
                                     ? container->StartSector
                                     : edit.StartSector - table.LogicalGap;
      }
      parts.push_back(added);
      // Keeps the list in order of number, whatever the order on the disk.
      std::sort(parts.begin(), parts.end(), byNumber);
      break;
    }
    // The start stays where it is, and a number that is not in the table changes nothing.
    case TableEditKind::Resize:
      for (TablePartition& p : parts) {
        if (p.PartNum == edit.PartNum) p.SizeSectors = edit.SizeSectors;
      }
      break;
    case TableEditKind::Retype:
      for (TablePartition& p : parts) {
        if (p.PartNum != edit.PartNum) continue;
        if (table.Style == TableStyle::Gpt) {
          p.TypeGuid = edit.TypeGuid;
        } else {
          p.MbrType = edit.MbrType;
        }
      }
      break;
    case TableEditKind::Delete: {
      // Looked up in `table`, not in the copy, so erasing from `parts` below does not disturb what
      // is read here.
      const TablePartition* removed = table.Find(edit.PartNum);
      if (removed == nullptr) break;
      const bool logical = removed->Role == PartitionRole::Logical;
      const TablePartition* container = table.Container();
      const std::uint64_t chainStart = container != nullptr ? container->StartSector : 0;
      parts.erase(
          std::remove_if(parts.begin(), parts.end(),
                         [&](const TablePartition& p) { return p.PartNum == edit.PartNum; }),
          parts.end());
      // Primary and extended entries keep their numbers when another goes. Deleting an extended
      // partition leaves its logical ones in the list, which TableProblem then reports.
      if (!logical) break;
      // Closes the gap in the numbers. With 5, 6 and 7 present, deleting 6 turns 7 into 6 and
      // leaves 5 alone; deleting 5 turns 6 into 5 and 7 into 6, and only the new 5 gets another
      // boot record.
      for (TablePartition& p : parts) {
        if (p.Role != PartitionRole::Logical || p.PartNum < edit.PartNum) continue;
        // The chain's first boot record is at the extended partition's start; the next takes it.
        if (edit.PartNum == 5 && p.PartNum == 6) p.BootRecordSector = chainStart;
        p.PartNum -= 1;
      }
      break;
    }
  }
  return after;
}

std::string TableProblem(const PartitionTable& table) {
  if (table.Style == TableStyle::None) {
    return table.Partitions.empty() ? "" : "partitions on a disk without a table";
  }
  const bool mbr = table.Style == TableStyle::Mbr;
  const TablePartition* container = nullptr;
  int primaries = 0;
  // Both sectors are inclusive. Owner points into the table being checked, which does not change,
  // so sorting the spans leaves it valid.
  struct Span {
    std::uint64_t First;
    std::uint64_t Last;
    const TablePartition* Owner;
  };
  std::vector<Span> top;
  // Logical partitions are kept apart because they lie inside the extended one and would count as
  // overlapping it.
  std::vector<Span> nested;
  for (const TablePartition& p : table.Partitions) {
    // Comes first because the size minus one, used below, would wrap at zero.
    if (p.SizeSectors == 0) return Named(p) + " has no size";
    if (p.StartSector < table.FirstUsable) {
      return Named(p) + " starts at sector " + std::to_string(p.StartSector) +
             ", before the first usable sector " + std::to_string(table.FirstUsable);
    }
    // Compares by subtraction, since start plus size could overflow. With 100 as the last usable
    // sector and a start of 90, a size of 11 passes (10 against 10) and 12 is refused.
    if (p.StartSector > table.LastUsable || p.SizeSectors - 1 > table.LastUsable - p.StartSector) {
      return Named(p) + " ends past the last usable sector " + std::to_string(table.LastUsable);
    }
    // A separate check, so a table whose usable range claims more than the disk holds does not let
    // a partition through.
    if (table.TotalSectors == 0 || p.EndSector() >= table.TotalSectors) {
      return Named(p) + " ends beyond the disk";
    }
    if (!mbr) {
      if (p.Role != PartitionRole::Primary)
        return "a GPT disk has no extended or logical partitions";
      if (p.PartNum < 1 || p.PartNum > static_cast<std::int32_t>(table.MaxEntries)) {
        return Named(p) + " lies outside the entry array of " + std::to_string(table.MaxEntries);
      }
      top.push_back({p.StartSector, p.EndSector(), &p});
      continue;
    }
    if (p.StartSector > kMbrField || p.SizeSectors > kMbrField) {
      return Named(p) + " does not fit in an MBR entry";
    }
    if (p.Role == PartitionRole::Logical) {
      if (p.PartNum < 5) return Named(p) + " is logical but numbered as a primary slot";
      // The span begins at the boot record, so no other logical partition may cover it. A boot
      // record placed after the start is reported further down.
      nested.push_back({std::min(p.BootRecordSector, p.StartSector), p.EndSector(), &p});
      continue;
    }
    if (p.PartNum < 1 || p.PartNum > 4) return Named(p) + " is not in a primary slot";
    // The extended partition takes one of the four slots and is counted too.
    ++primaries;
    if (p.Role == PartitionRole::Extended) {
      if (container != nullptr) return "two extended partitions";
      container = &p;
    }
    top.push_back({p.StartSector, p.EndSector(), &p});
  }
  if (mbr && primaries > 4) return "more than four primary entries";
  // Once sorted by first sector, comparing neighbours is enough: if any two spans overlap, some
  // neighbouring pair does. A span ending at 4095 clashes with one starting at 4095, but not with
  // one starting at 4096.
  const auto overlap = [](std::vector<Span>& spans) -> std::string {
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.First < b.First; });
    for (std::size_t i = 1; i < spans.size(); ++i) {
      if (spans[i].First <= spans[i - 1].Last) {
        return Named(*spans[i - 1].Owner) + " and " + Named(*spans[i].Owner) + " overlap";
      }
    }
    return {};
  };
  if (std::string problem = overlap(top); !problem.empty()) return problem;
  // Must come before the loop, which reads `container` without testing it.
  if (!nested.empty() && container == nullptr) return "logical partitions without an extended one";
  for (const Span& span : nested) {
    const TablePartition& p = *span.Owner;
    if (p.BootRecordSector >= p.StartSector) {
      return "the boot record of " + Named(p) + " does not lie before it";
    }
    if (span.First < container->StartSector || span.Last > container->EndSector()) {
      return Named(p) + " or its boot record lies outside the extended partition";
    }
  }
  return overlap(nested);
}

}  // namespace hibernest
