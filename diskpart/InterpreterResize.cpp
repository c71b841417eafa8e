// The interpreter's shrink and extend: the file system first (or last, when
// growing), the partition's entry between, and the way back when either fails.
#include "diskpart/CommandResults.h"
#include "diskpart/FreeSpace.h"
#include "diskpart/Interpreter.h"
#include "diskpart/TableRules.h"

namespace hibernest {
namespace {

// These are the kinds that Shrink accepts. A partition without a file system is not among them, so
// Shrink refuses it instead of cutting its entry alone.
bool Shrinkable(FileSystemKind kind) {
  return kind == FileSystemKind::Ext || kind == FileSystemKind::Ntfs ||
         kind == FileSystemKind::Btrfs;
}

// XFS is the one kind that grows but never shrinks. Extend uses this to tell whether a file-system
// step follows the table edit; where it is false, just the partition's entry grows.
bool Growable(FileSystemKind kind) { return Shrinkable(kind) || kind == FileSystemKind::Xfs; }

// ext4 and XFS grow while mounted but shrink only offline (XFS never); btrfs
// does both online; NTFS, through ntfs-3g, neither.
bool ResizableOnline(FileSystemKind kind, bool grow) {
  if (kind == FileSystemKind::Btrfs) return true;
  return grow && (kind == FileSystemKind::Ext || kind == FileSystemKind::Xfs);
}

}  // namespace

// Use comes first: a holder without a mount point, such as swap, ends the resize here, before the
// file system is probed. A mount does not, because whether it is in the way depends on the kind,
// which is known only after the probe; OnlineAllowed decides that next.
bool Interpreter::ProbeForResize(CommandResult& result, PartitionPlace& place, std::int32_t partNum,
                                 FileSystemProbe& probe) {
  const FileSystemUse use = FileSystems_.Use(place);
  if (use.InUse && use.MountPoint.empty()) {
    Fail(result, InterpreterInUse,
         PartName(partNum) + " is in use: " + use.Reason + "; it is neither resized nor deleted");
    return false;
  }
  // From here on an empty MountPoint means the partition is offline. Shrink, Extend and
  // OnlineAllowed all test it, so it must be set before any of them goes on.
  place.MountPoint = use.MountPoint;
  probe = FileSystems_.Probe(place);
  result.Report.FileSystem = probe.Name;
  if (!probe.Ok()) {
    Fail(result, InterpreterCannotResize,
         "the file system of " + PartName(partNum) + " cannot be told: " + probe.Error);
    return false;
  }
  return true;
}

// Needs the place and probe that ProbeForResize filled in. A mounted ext4 passes with grow and
// fails without it; an unmounted partition passes either way.
bool Interpreter::OnlineAllowed(CommandResult& result, const PartitionPlace& place,
                                std::int32_t partNum, const FileSystemProbe& probe, bool grow) {
  if (place.MountPoint.empty() || ResizableOnline(probe.Kind, grow)) return true;
  Fail(result, InterpreterInUse,
       PartName(partNum) + " is in use: it is mounted on " + place.MountPoint + ", and a mounted " +
           (probe.Name.empty() ? std::string("partition") : probe.Name + " file system") +
           " is not " + (grow ? "grown" : "shrunk") + "; unmount it first");
  return false;
}

// Runs when the partition's entry is already larger but its file system did not follow. It leaves
// `result` failed on every path; what differs is whether the entry goes back to its old size.
void Interpreter::UndoGrowth(CommandResult& result, const PartitionTable& before,
                             const TableEdit& edit, const PartitionPlace& old, FileSystemKind kind,
                             const std::string& failure, const std::string& detail) {
  // The outcome comes before the tool's words, which may be cut short when shown.
  const std::string why = detail.empty() ? "" : ": " + detail;
  // The file system is measured again, since a grow that failed may still have moved its end.
  const FileSystemProbe now = FileSystems_.Probe(old);
  // A failed probe or another kind counts like a file system that is too large: nothing then shows
  // that the old size would hold it. With an old size of 100 MB, one that now reaches 120 MB keeps
  // the larger partition.
  if (!now.Ok() || now.Kind != kind || now.Bytes > old.Length) {
    // Partly grown: the old size would cut it off.
    Fail(result, InterpreterCannotResize,
         failure + "; the partition keeps its new size, as the file system no longer fits the old" +
             why);
    return;
  }
  TableEdit back = edit;
  // Lengths of places are in bytes and table entries in sectors: 104857600 bytes at 512 bytes a
  // sector give 204800.
  back.SizeSectors = old.Length / before.SectorSize;
  CommandResult undo;
  // The disk already holds the grown entry, so the table to edit from is `before` with the first
  // edit applied. The undo has its own result, so that its reason can be joined to the first
  // failure and not replace it.
  const bool undone = Edit(undo, Applied(before, edit), back);
  Fail(
      result, InterpreterCannotResize,
      failure + (undone ? "; the partition was given its old size back" + why
                        : "; giving the partition its old size back failed: " + undo.Reason + why));
}

// Everything that can refuse comes before the first write. Then the file system is shrunk, and
// only then the entry, so that the partition is never smaller than what it holds; a stop between
// the two leaves a small file system in a large partition.
CommandResult Interpreter::Shrink(const Command& command) {
  CommandResult result;
  TableRead read;
  TablePartition partition;
  if (!ReadSelected(result, read, partition, false)) return result;
  const PartitionTable& table = *read.Table;
  // With 512-byte sectors one MB is 2048 sectors, so a cut of 30 MB is 61440 sectors.
  const std::uint64_t cut = std::uint64_t{command.SizeMB} * SectorsPerMB(table);
  const std::uint64_t sectorSize = table.SectorSize;
  // Equality is refused too, so at least one sector remains and the subtractions below cannot wrap
  // below zero.
  if (cut >= partition.SizeSectors) {
    Fail(result, InterpreterCannotResize,
         PartName(partition.PartNum) + " holds " + MB(partition.SizeSectors * sectorSize) +
             "; it cannot be shrunk by " + std::to_string(command.SizeMB) + " MB");
    return result;
  }
  PartitionPlace place = PlaceOf(read, partition);
  // The limit that the file system has to meet, in bytes: 100 MB cut by 30 MB leaves 73400320.
  const std::uint64_t newBytes = (partition.SizeSectors - cut) * sectorSize;
  FileSystemProbe probe;
  if (!ProbeForResize(result, place, partition.PartNum, probe)) return result;
  // The kind is judged before the mount, so a mounted XFS is told that it cannot be shrunk at all,
  // not that it should be unmounted first.
  if (!Shrinkable(probe.Kind)) {
    Fail(result, InterpreterCannotResize,
         PartName(partition.PartNum) +
             (probe.Kind == FileSystemKind::None ? " holds no file system"
                                                 : " holds " + probe.Name) +
             (probe.Kind == FileSystemKind::Xfs
                  ? "; XFS file systems cannot be shrunk"
                  : "; only ext2, ext3, ext4, NTFS and btrfs file systems are shrunk"));
    return result;
  }
  if (!OnlineAllowed(result, place, partition.PartNum, probe, false)) return result;
  // A mounted file system is the kernel's to keep sound; an offline check of it
  // would see it mid-change.
  if (const FileSystemResult checked =
          place.MountPoint.empty() ? FileSystems_.Check(place, probe.Kind) : FileSystemResult{};
      !checked.Ok()) {
    Fail(result, InterpreterCannotResize,
         "the " + probe.Name + " file system of " + PartName(partition.PartNum) +
             " does not pass its check, so it is not shrunk: " + checked.Error);
    return result;
  }
  // False when the file system already ends within the new size, equality included. The minimum
  // and the resize are then skipped and only the entry changes.
  const bool fileSystemShrinks = probe.Bytes > newBytes;
  if (fileSystemShrinks) {
    const FileSystemMinimum minimum = FileSystems_.Minimum(place, probe.Kind);
    if (!minimum.Ok()) {
      Fail(
          result, InterpreterCannotResize,
          "how far the " + probe.Name + " file system can shrink cannot be told: " + minimum.Error);
      return result;
    }
    // A minimum exactly equal to the new size is still accepted.
    if (minimum.Bytes > newBytes) {
      Fail(result, InterpreterCannotResize,
           "the " + probe.Name + " file system of " + PartName(partition.PartNum) +
               " needs at least " + MB(minimum.Bytes + kBytesPerMB - 1) + "; shrunk by " +
               std::to_string(command.SizeMB) + " MB it would have " + MB(newBytes));
      return result;
    }
  }
  TableEdit edit;
  edit.Kind = TableEditKind::Resize;
  edit.PartNum = partition.PartNum;
  edit.SizeSectors = partition.SizeSectors - cut;
  // The resulting table is checked while nothing has been touched; a refusal found only at the
  // write would come after the file system had been shrunk.
  if (const std::string problem = TableProblem(Applied(table, edit)); !problem.empty()) {
    Fail(result, InterpreterOtherFailure,
         "refusing to write a table that fails its check: " + problem);
    return result;
  }
  // The backup has to precede the file-system resize, as that is already a write to the disk.
  if (!SaveFirst(result)) return result;
  if (fileSystemShrinks) {
    // The entry still has its old size here, so a failure needs no table edit to undo it.
    if (const FileSystemResult shrunk = FileSystems_.Resize(place, probe.Kind, newBytes);
        !shrunk.Ok()) {
      Fail(result, InterpreterCannotResize,
           "shrinking the " + probe.Name +
               " file system failed; the partition was left as it "
               "was: " +
               shrunk.Error);
      return result;
    }
    result.Report.FileSystemResized = true;
  }
  // Decides the way back below: the file system may grow again only if the disk surely still holds
  // the larger partition.
  bool oldTableStands = true;
  if (!Edit(result, table, edit, &oldTableStands)) {
    if (fileSystemShrinks && oldTableStands) {
      // The file system fills the unchanged partition again.
      const FileSystemResult regrown = FileSystems_.GrowBack(place, probe.Kind, place.Length);
      if (regrown.Ok()) {
        result.Reason += "; the file system was grown back to fill the partition";
        if (const std::string note = FileSystems_.Settled(place, probe.Kind); !note.empty()) {
          result.Reason += "; " + note;
        }
      } else {
        result.Reason += "; growing the file system back failed too: " + regrown.Error;
      }
    } else if (fileSystemShrinks) {
      // The disk may hold the smaller partition: the file system fits it as it is.
      result.Reason += "; the file system stays shrunk, so that it fits the partition either way";
    }
    return result;
  }
  // The kernel still works with the old partition, so neither the probe nor the undo below is
  // tried.
  if (!result.Ok()) return result;  // written, but the kernel was not told
  TablePartition shrunk = partition;
  shrunk.SizeSectors = edit.SizeSectors;
  result.Report.Partition = shrunk;
  result.Report.ChangedBytes = cut * sectorSize;
  const FileSystemProbe after = FileSystems_.Probe(PlaceOf(read, shrunk));
  // The outcome is measured instead of taken from the tool's success. Reaching exactly newBytes
  // still fits.
  if (!after.Ok() || after.Kind != probe.Kind || after.Bytes > newBytes) {
    // The file system does not fit: the partition gets its old size back.
    TableEdit back = edit;
    back.SizeSectors = partition.SizeSectors;
    CommandResult undo;
    // As in UndoGrowth, the edit starts from the table as now written and reports into a result of
    // its own.
    const bool undone = Edit(undo, Applied(table, edit), back);
    Fail(result, InterpreterCannotResize,
         "after shrinking, the file system does not fit partition " +
             std::to_string(partition.PartNum) +
             (after.Ok() ? " (it reaches " + std::to_string(after.Bytes) + " bytes)"
                         : ": " + after.Error) +
             (undone ? "; the partition was given its old size back"
                     : "; giving the partition its old size back failed: " + undo.Reason));
    return result;
  }
  // The table matches the file system: also where an earlier shrink of it was cut off before its
  // table was written, and this one found it shrunk already.
  result.Report.FileSystemNote = FileSystems_.Settled(PlaceOf(read, shrunk), probe.Kind);
  return result;
}

// The order is the reverse of Shrink: the entry grows first, then the file system into the new
// space. If that second step fails, UndoGrowth decides what becomes of the entry.
CommandResult Interpreter::Extend(const Command& command) {
  CommandResult result;
  TableRead read;
  TablePartition partition;
  if (!ReadSelected(result, read, partition, false)) return result;
  const PartitionTable& table = *read.Table;
  const std::uint64_t sectorSize = table.SectorSize;
  const std::uint64_t free = FreeAfter(table, partition);
  std::uint64_t growth = free;
  // A size of 0 stands for "extend" without a size, which takes the free space that directly
  // follows.
  if (command.SizeMB != 0) {
    growth = std::uint64_t{command.SizeMB} * SectorsPerMB(table);
    if (growth > free) {
      Fail(result, InterpreterNoRoom,
           free == 0 ? "no free space directly follows " + PartName(partition.PartNum)
                     : "only " + MB(free * sectorSize) + " of free space directly follows " +
                           PartName(partition.PartNum) + ", not " + std::to_string(command.SizeMB) +
                           " MB");
      return result;
    }
  } else if (free == 0) {
    Fail(result, InterpreterNoRoom,
         "no free space directly follows " + PartName(partition.PartNum));
    return result;
  } else {
    // All of it, up to the last MB boundary in it where there is one, as every
    // partition made here ends on one.
    const std::uint64_t perMB = SectorsPerMB(table);
    // EndSector is the partition's last sector, hence the + 1. With an end at 206847, 5000 free
    // sectors and 2048 to the MB, 211848 rounds down to 210944; growth is then 4096 sectors and
    // the last 904 stay free.
    const std::uint64_t boundary = (partition.EndSector() + free + 1) / perMB * perMB;
    // With only 1000 free sectors after 206847 the boundary is 206848, which is no gain, so growth
    // stays at all 1000.
    if (boundary > partition.EndSector() + 1) growth = boundary - 1 - partition.EndSector();
  }
  PartitionPlace place = PlaceOf(read, partition);
  FileSystemProbe probe;
  if (!ProbeForResize(result, place, partition.PartNum, probe)) return result;
  // Only an unsupported file system is refused. A partition that holds none goes on and has its
  // entry extended.
  if (probe.Kind == FileSystemKind::Other) {
    Fail(result, InterpreterCannotResize,
         PartName(partition.PartNum) + " holds " + probe.Name +
             ", which is not grown here; only ext2, ext3, ext4, NTFS, btrfs and XFS file "
             "systems are");
    return result;
  }
  if (!OnlineAllowed(result, place, partition.PartNum, probe, true)) return result;
  const bool grows = Growable(probe.Kind);
  if (grows && place.MountPoint.empty()) {
    if (const FileSystemResult checked = FileSystems_.Check(place, probe.Kind); !checked.Ok()) {
      Fail(result, InterpreterCannotResize,
           "the " + probe.Name + " file system of " + PartName(partition.PartNum) +
               " does not pass its check, so nothing was changed: " + checked.Error);
      return result;
    }
  }
  TableEdit edit;
  edit.Kind = TableEditKind::Resize;
  edit.PartNum = partition.PartNum;
  edit.SizeSectors = partition.SizeSectors + growth;
  // Stops both when the edit was not made and when it was written without the kernel being told.
  // The file system still has its old size in both cases, so it fits either partition.
  if (!Edit(result, table, edit) || !result.Ok()) return result;
  TablePartition extended = partition;
  extended.SizeSectors = edit.SizeSectors;
  result.Report.Partition = extended;
  result.Report.ChangedBytes = growth * sectorSize;
  if (!grows) return result;
  PartitionPlace grown = PlaceOf(read, extended);
  // PlaceOf is given only the table and the partition, so the mount point found earlier is carried
  // over for the online resize.
  grown.MountPoint = place.MountPoint;
  const FileSystemResult resized = FileSystems_.Resize(grown, probe.Kind, grown.Length);
  const FileSystemProbe after = resized.Ok() ? FileSystems_.Probe(grown) : FileSystemProbe{};
  // The file system may end short of the partition but not beyond it, and must still be of the
  // kind that was probed before.
  if (resized.Ok() && after.Ok() && after.Kind == probe.Kind && after.Bytes <= grown.Length) {
    result.Report.FileSystemResized = true;
    result.Report.FileSystemNote = FileSystems_.Settled(grown, probe.Kind);
    return result;
  }
  UndoGrowth(result, table, edit, place, probe.Kind,
             resized.Ok() ? "after growing, the file system does not fit the partition"
                          : "growing the " + probe.Name + " file system failed",
             resized.Error);
  return result;
}

}  // namespace hibernest
