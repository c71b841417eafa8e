#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "disk/ScannedDisk.h"
#include "diskpart/ScriptParser.h"
#include "platform/FileSystems.h"
#include "platform/InterpreterExitStatus.h"
#include "platform/PartitionTables.h"

namespace hibernest {

// One drive of "list disk".
struct DiskListing {
  std::int32_t Disk = 0;
  std::string Path;
  std::optional<PartitionTable> Table;
  std::string Problem;  // why the table could not be read
};

// What a command did, for the words that the program shows.
struct CommandReport {
  std::int32_t Disk = -1;
  std::string DiskPath;
  std::optional<PartitionTable> Table;  // SelectDisk, ListPartition: the disk's table
  TablePartition Partition;             // the partition as it is afterwards (Delete: as it was)
  bool AlreadySo = false;               // SetMbrId, SetGptId: the type was already that
  std::uint64_t ChangedBytes = 0;       // Shrink, Extend: by how much the partition changed
  std::string FileSystem;               // Shrink, Extend: the file system found, if any
  bool FileSystemResized = false;       // Shrink, Extend: it was shrunk or grown with the partition
  std::string FileSystemNote;           // Shrink, Extend: what is left to tell of the file system
  std::int32_t RenumberedFirst = 0;     // Delete: the old numbers of the logical partitions
  std::int32_t RenumberedLast = 0;      //   that moved down one number (0: none)
  std::vector<DiskListing> Disks;       // ListDisk
  std::string BackupPath;               // set when this command saved a table before writing
};

// How a command ended: the exit status it stands for, why it failed, what it did.
struct CommandResult {
  InterpreterExitStatus Status = InterpreterSuccess;
  std::string Reason;  // why it failed, in words; empty on success
  CommandReport Report;

  bool Ok() const { return Status == InterpreterSuccess; }
};

// What the caller saw when it planned the commands (--expect-disk,
// --expect-partition). A command on a disk or partition that no longer
// matches fails before it reads further or writes anything.
struct ScanExpectations {
  std::vector<ScannedDisk> Disks;
  std::vector<ScannedPartition> Partitions;
};

// Runs commands against the partition tables and file systems of the drive
// list, and keeps the selection between them. It never prints: every command
// returns a result. A command that fails has changed nothing on the disk
// (except where a file-system tool failed part way, which the reason says).
//
// Before the first write to a disk in the life of the interpreter, that disk's
// table is saved (PartitionTables::Backup); the path comes back in the report.
//
// Table edits that follow one another (create, set id, delete) may be written
// together: each one run with `writeWithNext` is made in memory only, and the
// next command that does not ask for it writes them all with its own as one
// table. Nothing between them is then ever on the disk; if one of them fails,
// none is written.
class Interpreter {
 public:
  Interpreter(PartitionTables& tables, FileSystems& fileSystems, ScanExpectations expected = {});

  CommandResult Run(const Command& command, bool writeWithNext = false);

  // An "exit" command has run.
  bool Exited() const { return Exited_; }
  std::optional<std::int32_t> SelectedDisk() const { return Disk_; }
  std::optional<std::int32_t> SelectedPartition() const { return Partition_; }

 private:
  // Edits made in memory, to be written as one table.
  struct PendingWrite {
    std::int32_t Disk = 0;
    PartitionTable Before;  // as the disk holds it
    PartitionTable After;   // with every edit made
    std::vector<TableEdit> Edits;
    std::vector<int> Lines;  // the script lines of the edits
  };

  CommandResult Dispatch(const Command& command);
  CommandResult SelectDisk(const Command& command);
  CommandResult SelectPartition(const Command& command);
  CommandResult Create(const Command& command);
  CommandResult SetId(const Command& command);
  CommandResult Shrink(const Command& command);
  CommandResult Extend(const Command& command);
  CommandResult Delete(const Command& command);
  CommandResult ListDisk();
  CommandResult ListPartition();

  // The selected disk's table; false (with `result` failed) when there is none.
  bool ReadDisk(CommandResult& result, TableRead& read);
  // The selected disk and partition; false (with `result` failed) when either is missing.
  bool ReadSelected(CommandResult& result, TableRead& read, TablePartition& partition,
                    bool containerAllowed);
  // False (with `result` failed) when the caller's scan saw another disk under
  // the number, or another partition under `partition`'s number.
  bool DiskAsScanned(CommandResult& result, std::int32_t disk, const PartitionTable& table);
  bool PartitionAsScanned(CommandResult& result, const PartitionTable& table,
                          const TablePartition& partition);
  // Saves the table before the first write to the disk; false (with `result` failed) on failure.
  bool SaveFirst(CommandResult& result);
  // Plans, checks and makes one edit; false (with `result` failed) when it was not made.
  // True with `result` failed (InterpreterKernelNotTold) when the table was written but
  // the kernel keeps the old partitions: the command then goes no further. When it
  // was not made, `oldTableStands` (if given) tells whether the disk surely holds `before`.
  bool Edit(CommandResult& result, const PartitionTable& before, const TableEdit& edit,
            bool* oldTableStands = nullptr);
  // Writes the pending edits as one table; as Edit.
  bool WritePending(CommandResult& result, bool* oldTableStands = nullptr);
  // The file system of a partition that is about to be resized; false (with
  // `result` failed) when something other than a mount of the partition holds
  // it or its file system cannot be told. A mount's point goes to `place`.
  bool ProbeForResize(CommandResult& result, PartitionPlace& place, std::int32_t partNum,
                      FileSystemProbe& probe);
  // False (with `result` failed) when the mounted file system of `place` cannot
  // be resized that way while it is mounted.
  bool OnlineAllowed(CommandResult& result, const PartitionPlace& place, std::int32_t partNum,
                     const FileSystemProbe& probe, bool grow);
  // Gives the partition its size before `edit` back after its file system
  // failed to grow, unless the file system no longer fits that size; `failure`
  // says what went wrong, `detail` the tool's words.
  void UndoGrowth(CommandResult& result, const PartitionTable& before, const TableEdit& edit,
                  const PartitionPlace& old, FileSystemKind kind, const std::string& failure,
                  const std::string& detail);

  PartitionTables& Tables_;
  FileSystems& FileSystems_;
  ScanExpectations Expected_;
  std::optional<std::int32_t> Disk_;
  std::optional<std::int32_t> Partition_;
  std::set<std::int32_t> Saved_;
  std::optional<PendingWrite> Pending_;
  bool HoldWrite_ = false;  // the running command's edit waits for the next command's
  int Line_ = 0;            // the running command's line
  bool Exited_ = false;
};

}  // namespace hibernest
