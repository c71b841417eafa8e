/*
 * Carries out partitioning commands one at a time against the tables of the drive list. Run passes
 * each command to its handler through Dispatch; handlers that work on the selection read the disk
 * afresh and compare it with the caller's scan before they change anything. A change goes as a
 * TableEdit to Edit, which checks the resulting table and collects the edit in Pending_, and
 * WritePending writes what was collected as one table. Disk_ and Partition_ carry the selection
 * from command to command, so a select has to come first, and Saved_ holds the disks whose tables
 * are already backed up.
 */
#include "diskpart/Interpreter.h"

#include <utility>

#include "diskpart/CommandResults.h"
#include "diskpart/FreeSpace.h"
#include "diskpart/TableRules.h"

namespace hibernest {

// Both references are kept for the interpreter's whole life, so the objects behind them must
// outlive it.
Interpreter::Interpreter(PartitionTables& tables, FileSystems& fileSystems,
                         ScanExpectations expected)
    : Tables_(tables), FileSystems_(fileSystems), Expected_(std::move(expected)) {}

namespace {

// "line 2", "lines 2 to 3".
std::string LinesText(const std::vector<int>& lines) {
  if (lines.size() == 1) return "line " + std::to_string(lines.front());
  return "lines " + std::to_string(lines.front()) + " to " + std::to_string(lines.back());
}

}  // namespace

CommandResult Interpreter::Run(const Command& command, bool writeWithNext) {
  // Edit reads HoldWrite_ and Line_, so both must be set before Dispatch runs.
  HoldWrite_ = writeWithNext;
  Line_ = command.Line;
  CommandResult result = Dispatch(command);
  // One failure drops the whole batch. WritePending empties Pending_ before it writes, so a write
  // that itself fails does not get this addition to its reason.
  if (!result.Ok() && Pending_) {
    result.Reason += "; the change of " + LinesText(Pending_->Lines) + " was not written either";
    Pending_.reset();
  }
  // Edits are still pending here when an earlier command held them and this one made no edit of
  // its own, for example a set id that found the type already right.
  if (result.Ok() && !writeWithNext && Pending_) WritePending(result);
  return result;
}

CommandResult Interpreter::Dispatch(const Command& command) {
  switch (command.Kind) {
    case CommandKind::SelectDisk:
      return SelectDisk(command);
    case CommandKind::SelectPartition:
      return SelectPartition(command);
    case CommandKind::CreatePrimary:
    case CommandKind::CreateLogical:
      return Create(command);
    case CommandKind::SetMbrId:
    case CommandKind::SetGptId:
      return SetId(command);
    case CommandKind::Shrink:
      return Shrink(command);
    case CommandKind::Extend:
      return Extend(command);
    case CommandKind::DeletePartition:
      return Delete(command);
    case CommandKind::ListDisk:
      return ListDisk();
    case CommandKind::ListPartition:
      return ListPartition();
    case CommandKind::Exit:
      // Only sets the flag: Run still writes held edits after an exit that is not itself run with
      // writeWithNext.
      Exited_ = true;
      return {};
  }
  return Failed(InterpreterOtherFailure, "an unknown command");
}

bool Interpreter::ReadDisk(CommandResult& result, TableRead& read) {
  if (!Disk_) {
    Fail(result, InterpreterNoSuchDiskOrPartition, "no disk is selected (select disk N first)");
    return false;
  }
  // The disk is read even when edits are pending, and the pending table replaces only a read that
  // succeeded. A drive that has gone away or become unreadable is therefore still noticed.
  read = Tables_.Read(*Disk_);
  // Edits not yet written are part of the table every later command sees.
  if (read.Table && Pending_ && Pending_->Disk == *Disk_) read.Table = Pending_->After;
  // Filled in before the checks, so that a failed result also says which disk and path it was
  // about.
  result.Report.Disk = *Disk_;
  result.Report.DiskPath = read.Path;
  result.Report.Table = read.Table;
  if (read.Failure == TableFailure::NoSuchDisk) {
    Fail(result, InterpreterNoSuchDiskOrPartition,
         DiskName(*Disk_) + " is no longer there: " + read.Reason);
    return false;
  }
  if (!read.Table) {
    Fail(result, StatusOf(read.Failure),
         "the partition table of " + DiskName(*Disk_) + " cannot be read: " + read.Reason);
    return false;
  }
  return DiskAsScanned(result, *Disk_, *read.Table);
}

bool Interpreter::ReadSelected(CommandResult& result, TableRead& read, TablePartition& partition,
                               bool containerAllowed) {
  if (!ReadDisk(result, read)) return false;
  if (!Partition_) {
    Fail(result, InterpreterNoSuchDiskOrPartition,
         "no partition is selected (select partition N first)");
    return false;
  }
  // The selection is only a number, so the partition is looked up again in the current table by
  // each command.
  const TablePartition* found = read.Table->Find(*Partition_);
  if (found == nullptr) {
    Fail(result, InterpreterNoSuchDiskOrPartition,
         PartName(*Partition_) + " no longer exists on " + DiskName(*Disk_));
    return false;
  }
  partition = *found;
  result.Report.Partition = partition;
  if (!PartitionAsScanned(result, *read.Table, partition)) return false;
  // SelectPartition accepts the extended partition; it is here that commands which would change it
  // are turned away.
  if (!containerAllowed && partition.Role == PartitionRole::Extended) {
    Fail(result, InterpreterOtherFailure,
         PartName(partition.PartNum) +
             " is the extended partition that holds the logical ones; it is never changed");
    return false;
  }
  return true;
}

bool Interpreter::SaveFirst(CommandResult& result) {
  // One backup for each disk is enough: it holds the table from before the first change. Saved_ is
  // updated only on success, so a failed backup is tried again by the next edit.
  if (Saved_.count(*Disk_) != 0) return true;
  const TableBackup backup = Tables_.Backup(*Disk_);
  if (!backup.Ok()) {
    Fail(result, StatusOf(backup.Failure),
         "the partition table of " + DiskName(*Disk_) +
             " could not be saved before changing it, so nothing was changed: " + backup.Reason);
    return false;
  }
  Saved_.insert(*Disk_);
  result.Report.BackupPath = backup.Path;
  return true;
}

bool Interpreter::Edit(CommandResult& result, const PartitionTable& before, const TableEdit& edit,
                       bool* oldTableStands) {
  // The edit is tried on a copy first, so a table that fails its check never reaches Pending_ or
  // the disk.
  const PartitionTable after = Applied(before, edit);
  if (const std::string problem = TableProblem(after); !problem.empty()) {
    Fail(result, InterpreterOtherFailure,
         "refusing to write a table that fails its check: " + problem);
    return false;
  }
  // Only the first edit of a batch sets Before, the table that the disk holds. Later edits are
  // handed a `before` that already contains the pending ones, and move only After.
  if (!Pending_) Pending_ = PendingWrite{*Disk_, before, before, {}, {}};
  Pending_->After = after;
  Pending_->Edits.push_back(edit);
  Pending_->Lines.push_back(Line_);
  // Saved now, not with the write, so that the report comes with the first change.
  if (HoldWrite_) return SaveFirst(result);
  return WritePending(result, oldTableStands);
}

bool Interpreter::WritePending(CommandResult& result, bool* oldTableStands) {
  // Taken out and cleared before the write, so a failed batch is not written again by a later
  // command. The reset is needed because moving from an optional leaves it engaged.
  PendingWrite pending = std::move(*Pending_);
  Pending_.reset();
  TableWriteRequest request{pending.Disk, pending.Before, pending.Edits, pending.After};
  // Without an earlier backup of this disk, the write is asked to make one itself.
  request.SaveFirst = Saved_.count(pending.Disk) == 0;
  const TableWriteResult written = Tables_.Write(request);
  if (oldTableStands != nullptr) *oldTableStands = written.OldTableStands;
  // Recorded even when the write failed: the backup exists, so the next write need not make
  // another.
  if (!written.BackupPath.empty()) {
    Saved_.insert(pending.Disk);
    result.Report.BackupPath = written.BackupPath;
  }
  if (!written.Ok()) {
    std::string reason = written.Reason;
    if (written.Failure == TableFailure::Changed) {
      reason = "the partition table of " + DiskName(pending.Disk) +
               " changed while the command ran; nothing was written: " + reason;
    } else if (written.Failure == TableFailure::NotSaved) {
      reason = "the partition table of " + DiskName(pending.Disk) +
               " could not be saved before changing it, so nothing was changed: " + reason;
    }
    // The failing command's own line may not be the cause when several edits were written
    // together, so the reason names them all.
    if (pending.Lines.size() > 1) reason = LinesText(pending.Lines) + ", one change: " + reason;
    Fail(result, StatusOf(written.Failure), reason);
    return false;
  }
  if (!written.KernelNote.empty()) {
    // The kernel's nodes still have the old places: a file system reached
    // through them must not be grown, checked or shrunk back now.
    Fail(result, InterpreterKernelNotTold, written.KernelNote);
  }
  // True even when the kernel was not told, because the table is on the disk. Callers then go on
  // to update the selection and report, while result.Ok() is already false.
  return true;
}

bool Interpreter::DiskAsScanned(CommandResult& result, std::int32_t disk,
                                const PartitionTable& table) {
  // A disk that the scan does not list passes, so without expectations every disk does.
  for (const ScannedDisk& seen : Expected_.Disks) {
    if (seen.DiskNum != disk) continue;
    const std::string notAsScanned = DiskName(disk) + " is not the disk that was scanned: ";
    if (seen.Identity != table.Identity) {
      Fail(result, InterpreterNotAsScanned,
           notAsScanned + "its table identity is " + table.Identity + ", the scan saw " +
               seen.Identity);
      return false;
    }
    // Bytes are turned into whole sectors, so a rest smaller than a sector is not taken for a
    // difference: 1049000 bytes at 512 give 2048 sectors. A sector size of 0 must not be divided
    // by.
    const std::uint64_t sectors = table.SectorSize == 0 ? 0 : seen.SizeBytes / table.SectorSize;
    if (sectors != table.TotalSectors) {
      Fail(result, InterpreterNotAsScanned,
           notAsScanned + "it holds " + std::to_string(table.TotalSectors * table.SectorSize) +
               " bytes, the scan saw " + std::to_string(seen.SizeBytes));
      return false;
    }
  }
  return true;
}

bool Interpreter::PartitionAsScanned(CommandResult& result, const PartitionTable& table,
                                     const TablePartition& partition) {
  // Only the start is compared. A partition resized in place still matches, and one whose number
  // the scan does not list passes, but a number that now belongs to a partition starting elsewhere
  // fails.
  const std::uint64_t offset = partition.StartSector * table.SectorSize;
  for (const ScannedPartition& seen : Expected_.Partitions) {
    if (!Disk_ || seen.DiskNum != *Disk_ || seen.PartNum != partition.PartNum) continue;
    if (seen.OffsetBytes != offset) {
      Fail(result, InterpreterNotAsScanned,
           PartName(partition.PartNum) + " of " + DiskName(*Disk_) +
               " is not the partition that was scanned: it starts at byte " +
               std::to_string(offset) + ", the scan saw it start at byte " +
               std::to_string(seen.OffsetBytes));
      return false;
    }
  }
  return true;
}

CommandResult Interpreter::SelectDisk(const Command& command) {
  CommandResult result;
  const std::int32_t count = Tables_.DiskCount();
  // Disks are numbered from 0, so with 2 drives the highest valid number is 1.
  if (command.Number >= count) {
    return Failed(InterpreterNoSuchDiskOrPartition,
                  "there is no " + DiskName(command.Number) + ": the drive list holds " +
                      std::to_string(count) + (count == 1 ? " drive" : " drives"));
  }
  // ReadDisk cannot be used here, since it reads the disk already selected, not the one asked for.
  const TableRead read = Tables_.Read(command.Number);
  if (!read.Table) {
    return Failed(read.Failure == TableFailure::NoSuchDisk ? InterpreterNoSuchDiskOrPartition
                                                           : StatusOf(read.Failure),
                  DiskName(command.Number) + " (" + read.Path + ") cannot be used: " + read.Reason);
  }
  result.Report.Disk = command.Number;
  result.Report.DiskPath = read.Path;
  result.Report.Table = read.Table;
  if (!DiskAsScanned(result, command.Number, *read.Table)) return result;
  // The selection changes only after all checks have passed; a failed select leaves the earlier
  // disk and partition selected. The partition is cleared because its number meant one on the
  // previous disk.
  Disk_ = command.Number;
  Partition_.reset();
  return result;
}

CommandResult Interpreter::SelectPartition(const Command& command) {
  CommandResult result;
  TableRead read;
  if (!ReadDisk(result, read)) return result;
  const TablePartition* found = read.Table->Find(command.Number);
  if (found == nullptr) {
    return Failed(InterpreterNoSuchDiskOrPartition,
                  DiskName(*Disk_) + " has no " + PartName(command.Number));
  }
  result.Report.Partition = *found;
  if (!PartitionAsScanned(result, *read.Table, *found)) return result;
  // Set last, so that a failed select keeps the earlier partition selected.
  Partition_ = command.Number;
  return result;
}

CommandResult Interpreter::Create(const Command& command) {
  CommandResult result;
  TableRead read;
  if (!ReadDisk(result, read)) return result;
  const PartitionTable& table = *read.Table;
  const bool logical = command.Kind == CommandKind::CreateLogical;
  const PartitionRole role = logical ? PartitionRole::Logical : PartitionRole::Primary;
  if (table.Style == TableStyle::None) {
    return Failed(InterpreterOtherFailure,
                  DiskName(*Disk_) + " has no partition table; none is ever created here");
  }
  if (logical && table.Style == TableStyle::Gpt) {
    return Failed(InterpreterOtherFailure,
                  DiskName(*Disk_) + " is a GPT disk, which has no logical partitions");
  }
  if (logical && table.Container() == nullptr) {
    return Failed(InterpreterNoRoom, DiskName(*Disk_) +
                                         " has no extended partition to hold a logical one "
                                         "(none is created without being asked for)");
  }
  // Asked before looking for room, so a table without a spare number is reported as such even if
  // it has free space. A logical partition gets a number whenever there is a container, which was
  // checked above, so the message speaks of primary slots and GPT entries only.
  const std::optional<std::int32_t> number = NewPartitionNumber(table, role);
  if (!number) {
    return Failed(InterpreterNoRoom,
                  table.Style == TableStyle::Mbr
                      ? "all four primary slots of " + DiskName(*Disk_) + " are in use"
                      : "all " + std::to_string(table.MaxEntries) + " entries of the GPT of " +
                            DiskName(*Disk_) + " are in use");
  }
  // Widened to 64 bits before multiplying: 3145728 MB at 2048 sectors each is 6442450944 sectors,
  // more than 32 bits hold.
  const std::uint64_t sectors = std::uint64_t{command.SizeMB} * SectorsPerMB(table);
  const std::optional<std::uint64_t> start = FirstFit(table, role, sectors);
  if (!start) {
    // The failure names the largest size that would have fitted, under the same alignment and boot
    // record rules as FirstFit. Below one MB, rounding down would print "0 MB", hence the other
    // wording.
    const std::uint64_t largest = LargestFit(table, role) * table.SectorSize;
    return Failed(InterpreterNoRoom,
                  "no free region " + std::string(logical ? "inside the extended partition " : "") +
                      "of " + DiskName(*Disk_) + " holds " + std::to_string(command.SizeMB) +
                      " MB at a 1 MB boundary" +
                      (largest >= kBytesPerMB ? "; the largest holds " + MB(largest)
                                              : "; there is no free MB left"));
  }
  TableEdit edit;
  edit.Kind = TableEditKind::Add;
  edit.PartNum = *number;
  edit.Role = role;
  edit.StartSector = *start;
  edit.SizeSectors = sectors;
  edit.MbrType = kNewPartitionMbrType;
  // The parse result is used unchecked, so kNewPartitionGptType must stay a valid GUID text.
  edit.TypeGuid = *Guid::Parse(kNewPartitionGptType);
  if (!Edit(result, table, edit)) return result;
  // The new partition becomes the selected one, so a set id can follow without a select.
  Partition_ = *number;
  // Edit does not hand back the new table, so the same edit is applied to the same table again to
  // find the partition as it now is.
  result.Report.Partition = *Applied(table, edit).Find(*number);
  return result;
}

CommandResult Interpreter::SetId(const Command& command) {
  CommandResult result;
  TableRead read;
  TablePartition partition;
  if (!ReadSelected(result, read, partition, false)) return result;
  const PartitionTable& table = *read.Table;
  const bool gptForm = command.Kind == CommandKind::SetGptId;
  // The form of the command must match the table's style, because a GPT type is a GUID and an MBR
  // type a single byte.
  if (table.Style == TableStyle::Gpt && !gptForm) {
    Fail(result, InterpreterOtherFailure,
         DiskName(*Disk_) + " is a GPT disk: its partition types are GUIDs (set id=GUID)");
    return result;
  }
  if (table.Style != TableStyle::Gpt && gptForm) {
    Fail(result, InterpreterOtherFailure,
         DiskName(*Disk_) +
             " is an MBR disk: its partition types are two hexadecimal digits "
             "(set id=HH)");
    return result;
  }
  TableEdit edit;
  edit.Kind = TableEditKind::Retype;
  edit.PartNum = partition.PartNum;
  edit.MbrType = command.MbrType;
  edit.TypeGuid = command.TypeGuid;
  // A type that is already right makes no edit, so this command causes no backup or write. Edits
  // held from earlier commands are still written by Run.
  if (gptForm ? partition.TypeGuid == command.TypeGuid : partition.MbrType == command.MbrType) {
    result.Report.AlreadySo = true;
    return result;
  }
  if (!Edit(result, table, edit)) return result;
  result.Report.Partition = *Applied(table, edit).Find(partition.PartNum);
  return result;
}

CommandResult Interpreter::Delete(const Command&) {
  CommandResult result;
  TableRead read;
  TablePartition partition;
  if (!ReadSelected(result, read, partition, false)) return result;
  const PartitionTable& table = *read.Table;
  // Checked before any edit is made, even one that is only held in memory, because deleting a
  // partition in use would pull it away from whatever uses it.
  if (const FileSystemUse use = FileSystems_.Use(PlaceOf(read, partition)); use.InUse) {
    Fail(result, InterpreterInUse,
         PartName(partition.PartNum) + " is in use: " + use.Reason +
             "; it is neither resized nor deleted");
    return result;
  }
  TableEdit edit;
  edit.Kind = TableEditKind::Delete;
  edit.PartNum = partition.PartNum;
  if (!Edit(result, table, edit)) return result;
  // The number now names no partition or, among logical ones, the next one in the chain. Clearing
  // the selection keeps a following command from hitting that one by mistake.
  Partition_.reset();
  if (partition.Role == PartitionRole::Logical) {
    // `table` is still the one from before the deletion, so these are the old numbers. Deleting 6
    // out of 5, 6, 7 and 8 reports 7 to 8; deleting the last logical partition leaves both at 0.
    // The range relies on the logical partitions being listed in number order.
    for (const TablePartition& p : table.Partitions) {
      if (p.Role != PartitionRole::Logical || p.PartNum <= partition.PartNum) continue;
      if (result.Report.RenumberedFirst == 0) result.Report.RenumberedFirst = p.PartNum;
      result.Report.RenumberedLast = p.PartNum;
    }
  }
  return result;
}

CommandResult Interpreter::ListDisk() {
  CommandResult result;
  const std::int32_t count = Tables_.DiskCount();
  for (std::int32_t disk = 0; disk < count; ++disk) {
    const TableRead read = Tables_.Read(disk);
    // An unreadable drive does not fail the command: it is listed without a table and with the
    // reason. No selection is needed, and the scan is not consulted.
    result.Report.Disks.push_back({disk, read.Path, read.Table, read.Reason});
  }
  return result;
}

CommandResult Interpreter::ListPartition() {
  CommandResult result;
  TableRead read;
  // Going through ReadDisk makes the list include edits that are still held in memory.
  if (!ReadDisk(result, read)) return result;
  result.Report.Table = read.Table;
  return result;
}

}  // namespace hibernest
