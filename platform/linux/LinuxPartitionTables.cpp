/*
 * Reads the partition tables of a fixed list of drives, saves copies of them and applies planned
 * edits. Read and Backup go through Taken, which keeps one snapshot per disk until Write drops it;
 * both Backup and Write hand the table's raw areas to Save, which leaves a complete folder or
 * reports why not. Write opens the disk afresh, compares it with the table the plan was made on,
 * edits in memory while the backup is flushed on a second thread, compares the outcome with the
 * plan, and only then writes. ToTable turns the adapter's labels into the form in which all these
 * comparisons are made.
 */
#include "platform/linux/LinuxPartitionTables.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <utility>

#include "disk/ScannedDisk.h"
#include "platform/linux/BackupFolder.h"
#include "platform/linux/Descriptor.h"

namespace hibernest {
namespace {

std::string ErrnoText(int error) { return std::strerror(error); }

// Letters, digits, '.', '_' and '-' kept; everything else becomes '_'.
std::string SafeName(const std::string& text) {
  // Works byte by byte, so a UTF-8 letter of two bytes becomes two underscores. The result is
  // never empty and never starts with a dot: "my disk.img" gives "my_disk.img", ".img" gives
  // "_.img" and "" gives "_". That keeps "." and ".." from ever being used as a folder name.
  std::string safe;
  for (const char c : text) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
    safe += keep ? c : '_';
  }
  if (safe.empty() || safe[0] == '.') safe.insert(safe.begin(), '_');
  return safe;
}

std::string FileName(const std::string& path) {
  // "/dev/sda" gives "sda"; a path without a slash is returned whole, and one ending in a slash
  // gives an empty string, which SafeName then turns into "_".
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The index of a backup: what the table was, as comments, and one line per
// saved area: its byte offset on the disk, its bytes, where it starts in
// areas.bin, and its name.
std::string Index(const std::string& path, const FdiskLabel& label,
                  const std::vector<FdiskArea>& areas) {
  const bool gpt = label.Kind == FdiskLabelKind::Gpt;
  std::string text = "# The partition table of " + path + ", saved by hibernest-diskpart.\n";
  text += "# table " + std::string(gpt ? "gpt" : "dos") + ", identity " +
          LinuxPartitionTables::ToTable(label).Identity + ", sector size " +
          std::to_string(label.SectorSize) + ", " + std::to_string(label.TotalSectors) +
          " sectors\n";
  for (const FdiskEntry& e : label.Entries) {
    char type[8];
    std::snprintf(type, sizeof(type), "%02x", e.MbrType);
    text += "# partition " + std::to_string(e.PartNum) + ": start " +
            std::to_string(e.StartSector) + ", " + std::to_string(e.SizeSectors) +
            " sectors, type " + (gpt ? e.TypeGuid.ToPlainString() : std::string(type)) +
            (e.IsContainer ? " (extended)"
             : e.IsLogical ? " (logical)"
                           : "") +
            "\n";
  }
  // These commands read the lines written below them, so the column order here and there must stay
  // the same. They count in blocks of 512 bytes, so offsets and sizes come out exactly only as
  // multiples of 512.
  text +=
      "# To put the table back (on a block device then tell the kernel: partx -u DISK):\n"
      "#   grep -v '^#' FOLDER/areas.txt | while read -r offset bytes at name; do\n"
      "#     dd if=FOLDER/areas.bin of=DISK bs=512 skip=$((at / 512)) seek=$((offset / 512)) \\\n"
      "#        count=$((bytes / 512)) conv=notrunc,fsync status=none\n"
      "#   done\n"
      "# offset bytes at name\n";
  // Running position in areas.bin, where the areas lie end to end without gaps. Areas of 512, 1024
  // and 512 bytes start at 0, 512 and 1536, wherever they lie on the disk. It holds only while
  // WriteBackupFiles joins them in this same order.
  std::uint64_t at = 0;
  for (const FdiskArea& area : areas) {
    text += std::to_string(area.Offset) + " " + std::to_string(area.Bytes.size()) + " " +
            std::to_string(at) + " " + area.Name + "\n";
    at += area.Bytes.size();
  }
  return text;
}

// The same table, with the new partition's unique GUID and every logical
// partition's boot-record sector left to the adapter.
bool SameAsPlanned(const PartitionTable& made, const PartitionTable& planned,
                   const std::vector<TableEdit>& edits) {
  // Only the style and the partitions are compared. Partitions are paired by position, so both
  // tables must list them in the same order; the size check also keeps the index below valid for
  // both.
  if (made.Style != planned.Style || made.Partitions.size() != planned.Partitions.size()) {
    return false;
  }
  const auto added = [&](std::int32_t partNum) {
    return std::any_of(edits.begin(), edits.end(), [&](const TableEdit& edit) {
      return edit.Kind == TableEditKind::Add && edit.PartNum == partNum;
    });
  };
  for (std::size_t i = 0; i < made.Partitions.size(); ++i) {
    // Copies, so that the fields left to the adapter can be evened out before the whole entries
    // are compared; the tables themselves stay as they are.
    TablePartition a = made.Partitions[i];
    TablePartition b = planned.Partitions[i];
    if (a.Role == PartitionRole::Logical) a.BootRecordSector = b.BootRecordSector;
    if (added(a.PartNum)) a.UniqueGuid = b.UniqueGuid;
    if (a != b) return false;
  }
  return true;
}

// Makes one edit on the table in memory.
FdiskResult MakeEdit(FdiskTable& table, const TableEdit& edit) {
  // Nothing reaches the disk here: the caller's later table.Write() does that. The switch has no
  // default, and the return after it catches a value outside the four kinds.
  switch (edit.Kind) {
    case TableEditKind::Add: {
      FdiskNewPartition added;
      added.PartNum = edit.PartNum;
      added.Logical = edit.Role == PartitionRole::Logical;
      added.StartSector = edit.StartSector;
      added.SizeSectors = edit.SizeSectors;
      added.MbrType = edit.MbrType;
      added.TypeGuid = edit.TypeGuid;
      return table.AddPartition(added);
    }
    case TableEditKind::Resize:
      return table.Resize(edit.PartNum, edit.SizeSectors);
    case TableEditKind::Retype:
      // The label decides which type field of the edit counts: TypeGuid on GPT, MbrType otherwise.
      // The other field is ignored.
      return table.Label().Kind == FdiskLabelKind::Gpt
                 ? table.SetGptType(edit.PartNum, edit.TypeGuid)
                 : table.SetMbrType(edit.PartNum, edit.MbrType);
    case TableEditKind::Delete:
      return table.Delete(edit.PartNum);
  }
  return {"an unknown edit"};
}

// The order matters: WriteBackupFiles pairs these names by index with its contents, and Save uses
// the same list to clean up after a failure.
constexpr const char* kBackupFiles[] = {"areas.bin", "areas.txt"};

// Writes the backup's two files into the open folder `saved` and flushes them
// with the folder; the reason when that fails. Both files' data goes out
// together first, so that the first fsync commits the metadata of both and of
// the folder in one journal transaction and the later ones find nothing left:
// the backup costs about one wait, however many boot records the table has.
std::string WriteBackupFiles(int saved, const std::string& where, const std::string& path,
                             const FdiskLabel& label, const std::vector<FdiskArea>& areas) {
  std::string bytes;
  for (const FdiskArea& area : areas) bytes += area.Bytes;
  const std::string contents[] = {bytes, Index(path, label, areas)};
  // Keeps both files open past the writing loop, since the flushing below needs their descriptors.
  std::vector<std::unique_ptr<Descriptor>> outs;
  for (std::size_t i = 0; i < std::size(kBackupFiles); ++i) {
    // O_EXCL makes an existing file an error instead of overwriting it, and mode 0600 keeps the
    // copy readable by its owner only.
    outs.push_back(std::make_unique<Descriptor>(::openat(
        saved, kBackupFiles[i], O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)));
    if (outs.back()->Get() < 0 || !WriteAll(outs.back()->Get(), contents[i])) {
      return "cannot write " + where + "/" + kBackupFiles[i] + ": " + ErrnoText(errno);
    }
  }
  // The first pass starts writeback of both files without waiting, the second waits for it. A
  // length of 0 means up to the end of the file. Results are not looked at because this is only a
  // head start: the fsync calls after it decide whether the backup counts.
  for (const unsigned flags :
       {SYNC_FILE_RANGE_WRITE,
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER}) {
    for (const auto& out : outs) ::sync_file_range(out->Get(), 0, 0, flags);
  }
  for (const auto& out : outs) {
    if (::fsync(out->Get()) != 0) return "cannot flush " + where + ": " + ErrnoText(errno);
  }
  // Flushing a file does not make its name durable; the folder that holds the entries needs an
  // fsync of its own.
  if (::fsync(saved) != 0) return "cannot flush " + where + ": " + ErrnoText(errno);
  return "";
}

// Saves the table's areas to a new folder under `backupFolder`. A backup that
// cannot be completed is removed again: no half backup is left to restore from.
TableBackup Save(const std::string& backupFolder, const std::string& path, const FdiskLabel& label,
                 const std::vector<FdiskArea>& areas) {
  TableBackup backup;
  // Set from the start, so that every early return reports a failure; only the very end, with
  // everything flushed, changes it to None.
  backup.Failure = TableFailure::NotSaved;
  std::string error;
  Descriptor folder(OpenBackupFolder(backupFolder, error));
  if (folder.Get() < 0) {
    backup.Reason = error;
    return backup;
  }
  const std::string identity = LinuxPartitionTables::ToTable(label).Identity;
  const std::string stem = SafeName(FileName(path)) + "-" + SafeName(identity) + "-" + UtcStamp();
  std::string name = stem;
  // mkdirat both tests for and claims the name, so two runs cannot end up with the same folder. If
  // the stem exists, "-2", "-3" and so on up to "-100" are tried, 100 names in all; any error
  // other than EEXIST ends the search at once.
  for (int attempt = 2; ::mkdirat(folder.Get(), name.c_str(), 0700) != 0; ++attempt) {
    if (errno != EEXIST || attempt > 100) {
      backup.Reason = "cannot create a folder in " + backupFolder + ": " + ErrnoText(errno);
      return backup;
    }
    name = stem + "-" + std::to_string(attempt);
  }
  const std::string where = backupFolder + (backupFolder.back() == '/' ? "" : "/") + name;
  Descriptor saved(
      ::openat(folder.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (saved.Get() < 0) {
    backup.Reason = "cannot open " + where + ": " + ErrnoText(errno);
  } else {
    backup.Reason = WriteBackupFiles(saved.Get(), where, path, label, areas);
  }
  // The new folder's own entry lives in the backup folder, so that one is flushed too; otherwise a
  // power cut could lose the whole backup though its files were flushed.
  if (backup.Reason.empty() && ::fsync(folder.Get()) != 0) {
    backup.Reason = "cannot flush " + where + ": " + ErrnoText(errno);
  }
  // The files go first, as AT_REMOVEDIR removes only an empty folder. A file that was never
  // created just makes its unlinkat fail, which is ignored, and the first reason is the one
  // reported.
  if (!backup.Reason.empty()) {
    for (const char* file : kBackupFiles) ::unlinkat(saved.Get(), file, 0);
    ::unlinkat(folder.Get(), name.c_str(), AT_REMOVEDIR);
    return backup;
  }
  backup.Failure = TableFailure::None;
  backup.Path = where;
  return backup;
}

}  // namespace

LinuxPartitionTables::LinuxPartitionTables(std::vector<ListedDrive> drives,
                                           std::string backupFolder)
    : Drives_(std::move(drives)), BackupFolder_(std::move(backupFolder)) {}

PartitionTable LinuxPartitionTables::ToTable(const FdiskLabel& label) {
  PartitionTable table;
  table.SectorSize = label.SectorSize;
  table.TotalSectors = label.TotalSectors;
  const bool gpt = label.Kind == FdiskLabelKind::Gpt;
  table.Style = gpt                                 ? TableStyle::Gpt
                : label.Kind == FdiskLabelKind::Mbr ? TableStyle::Mbr
                                                    : TableStyle::None;
  if (gpt) {
    table.FirstUsable = label.FirstUsableLba;
    table.LastUsable = label.LastUsableLba;
    table.PlacementStart = label.FirstUsableLba;
    table.MaxEntries = label.MaxEntries;
    table.Identity = GptTableIdentity(label.DiskGuid);
  } else if (table.Style == TableStyle::Mbr) {
    // Sector 0 holds the MBR itself, so 1 is the lowest usable sector. A disk of 2048 sectors ends
    // at 2047; the test for 0 keeps the unsigned subtraction from wrapping round to a huge number.
    table.FirstUsable = 1;
    table.LastUsable = label.TotalSectors == 0 ? 0 : label.TotalSectors - 1;
    table.PlacementStart = std::max<std::uint64_t>(label.FirstLba, 1);
    table.LogicalGap = std::max<std::uint64_t>(label.FirstLba, 1);
    // The four slots of the MBR. Logical partitions take none of them, so table.Partitions may
    // hold more than four entries.
    table.MaxEntries = 4;
    table.Identity = MbrTableIdentity(label.MbrId);
  } else {
    table.Identity = kNoTableIdentity;
  }
  for (const FdiskEntry& e : label.Entries) {
    TablePartition p;
    p.PartNum = e.PartNum;
    // The container is tested first, so an entry flagged both ways counts as Extended.
    p.Role = e.IsContainer ? PartitionRole::Extended
             : e.IsLogical ? PartitionRole::Logical
                           : PartitionRole::Primary;
    p.StartSector = e.StartSector;
    p.SizeSectors = e.SizeSectors;
    p.BootRecordSector = e.BootRecordSector;
    p.MbrType = e.MbrType;
    p.Bootable = e.Bootable;
    p.TypeGuid = e.TypeGuid;
    p.UniqueGuid = e.UniqueGuid;
    p.Name = e.Name;
    table.Partitions.push_back(std::move(p));
  }
  return table;
}

std::int32_t LinuxPartitionTables::DiskCount() { return static_cast<std::int32_t>(Drives_.size()); }

const LinuxPartitionTables::Snapshot& LinuxPartitionTables::Taken(std::int32_t disk) {
  // A kept snapshot is returned without looking at the disk, so repeated reads agree with each
  // other even if the disk has changed meanwhile; Backup and Write open it again to find out.
  if (const auto kept = Snapshots_.find(disk); kept != Snapshots_.end()) return kept->second;
  Snapshot snapshot;
  TableRead& read = snapshot.Read;
  if (disk < 0 || disk >= DiskCount()) {
    read.Failure = TableFailure::NoSuchDisk;
    read.Reason = "no drive has the number " + std::to_string(disk);
    // Failures are not put into Snapshots_, so the next call tries the disk again. The returned
    // reference is to Failed_, which the next failure of any disk overwrites.
    return Failed_ = snapshot;
  }
  read.Path = Drives_[static_cast<std::size_t>(disk)].Path;
  FdiskTable::Opened opened = FdiskTable::Open(read.Path, FdiskTable::Access::ReadOnly);
  if (!opened.Table) {
    read.Failure = opened.CouldOpen ? TableFailure::Unreadable : TableFailure::NoSuchDisk;
    read.Reason = opened.Error;
    return Failed_ = snapshot;
  }
  read.BlockDevice = opened.Table->IsBlockDevice();
  read.Table = ToTable(opened.Table->Label());
  snapshot.Label = opened.Table->Label();
  return Snapshots_[disk] = std::move(snapshot);
}

TableRead LinuxPartitionTables::Read(std::int32_t disk) { return Taken(disk).Read; }

TableBackup LinuxPartitionTables::Backup(std::int32_t disk) {
  TableBackup backup;
  const Snapshot& snapshot = Taken(disk);
  // A disk that exists but cannot be read counts as NotSaved here; the reason from the read is
  // passed on below.
  backup.Failure = snapshot.Read.Failure == TableFailure::NoSuchDisk ? TableFailure::NoSuchDisk
                                                                     : TableFailure::NotSaved;
  if (!snapshot.Read.Table) {
    backup.Reason = snapshot.Read.Reason;
    return backup;
  }
  const std::string& path = snapshot.Read.Path;
  const FdiskLabel& label = snapshot.Label;
  if (label.Kind == FdiskLabelKind::None) {
    backup.Reason = path + " has no partition table to save";
    return backup;
  }
  // The sectors as they are now; a later write refuses a table other than this one.
  FdiskTable::Opened opened = FdiskTable::Open(path, FdiskTable::Access::ReadOnly);
  std::string error = opened.Error;
  const std::optional<std::vector<FdiskArea>> areas =
      opened.Table ? opened.Table->Areas(&error) : std::nullopt;
  // The order of the test matters: areas are present only if the table was opened, so the label is
  // never reached through an empty pointer.
  if (!areas || LinuxPartitionTables::ToTable(opened.Table->Label()) != *snapshot.Read.Table) {
    backup.Reason = areas ? path + " changed since it was read" : error;
    return backup;
  }
  return Save(BackupFolder_, path, opened.Table->Label(), *areas);
}

TableWriteResult LinuxPartitionTables::Write(const TableWriteRequest& request) {
  TableWriteResult result;
  if (request.Disk < 0 || request.Disk >= DiskCount()) {
    result.Failure = TableFailure::NoSuchDisk;
    result.Reason = "no drive has the number " + std::to_string(request.Disk);
    return result;
  }
  const std::string& path = Drives_[static_cast<std::size_t>(request.Disk)].Path;
  // This ends any reference Taken returned for this disk, so none may be held across a Write.
  Snapshots_.erase(request.Disk);  // whatever comes of it, the next read looks afresh
  FdiskTable::Opened opened = FdiskTable::Open(path, FdiskTable::Access::ReadWrite);
  if (!opened.Table) {
    result.Failure = opened.InUse        ? TableFailure::InUse
                     : opened.Unwritable ? TableFailure::WriteFailed
                     : opened.CouldOpen  ? TableFailure::Unreadable
                                         : TableFailure::NoSuchDisk;
    result.Reason = opened.Error;
    return result;
  }
  FdiskTable& table = *opened.Table;
  // Compared after opening for writing, so it is the table about to be edited that is checked, not
  // an earlier snapshot.
  if (ToTable(table.Label()) != request.Before) {
    result.Failure = TableFailure::Changed;
    result.Reason = "the table on " + path + " is not the one the change was planned on";
    return result;
  }
  // The backup of the table as it stands under the lock is written and flushed
  // while the edit is made and checked; nothing is written before it is saved.
  std::future<TableBackup> saving;
  if (request.SaveFirst) {
    std::string error;
    // Collected before the first edit, so that the backup holds the old table.
    std::optional<std::vector<FdiskArea>> areas = table.Areas(&error);
    if (!areas) {
      result.Failure = TableFailure::NotSaved;
      result.Reason = error;
      return result;
    }
    // The thread gets its own copies of the folder, path, label and areas, because the loop below
    // changes the table while Save runs.
    saving = std::async(std::launch::async,
                        [folder = BackupFolder_, path, label = table.Label(),
                         areas = std::move(*areas)] { return Save(folder, path, label, areas); });
  }
  FdiskResult edited;
  for (const TableEdit& edit : request.Edits) {
    edited = MakeEdit(table, edit);
    // Stops at the first refused edit but does not return yet: the backup's outcome is collected
    // first, and its failure is reported ahead of the edit's.
    if (!edited.Ok()) break;
  }
  if (saving.valid()) {
    const TableBackup saved = saving.get();
    if (!saved.Ok()) {
      result.Failure = TableFailure::NotSaved;
      result.Reason = saved.Reason;
      return result;
    }
    // Set before the edits are judged, so a Refused or WriteFailed result still names the backup
    // that was made.
    result.BackupPath = saved.Path;
  }
  if (!edited.Ok()) {
    result.Failure = TableFailure::Refused;
    result.Reason = edited.Error;
    return result;
  }
  if (!SameAsPlanned(ToTable(table.Label()), request.After, request.Edits)) {
    result.Failure = TableFailure::Refused;
    result.Reason =
        "the change would give " + path + " another table than planned; nothing was written";
    return result;
  }
  const FdiskWriteResult written = table.Write();
  if (!written.Ok()) {
    result.Failure = TableFailure::WriteFailed;
    result.Reason = written.Error;
    result.OldTableStands = written.OldTableStands;
    return result;
  }
  // The table is on the disk by now, so this is a note and not a failure: result.Failure stays as
  // it was.
  if (!written.KernelProblem.empty()) {
    result.KernelNote = "the table of " + path +
                        " was written, but the kernel could not be told of the change and keeps "
                        "the old partitions until it reads the table again (partx -u " +
                        path + " once nothing uses them, or a restart): " + written.KernelProblem;
  }
  return result;
}

}  // namespace hibernest
