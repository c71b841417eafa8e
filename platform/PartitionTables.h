#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disk/Guid.h"

namespace hibernest {

enum class TableStyle { None, Mbr, Gpt };

// What a used entry of a table is. GPT entries are all Primary.
enum class PartitionRole { Primary, Extended, Logical };

// One used entry of a partition table, numbered the way Linux numbers it: MBR
// slots 1 to 4, logical partitions from 5 in chain order, GPT entry index + 1.
struct TablePartition {
  std::int32_t PartNum = 0;
  PartitionRole Role = PartitionRole::Primary;
  std::uint64_t StartSector = 0;
  std::uint64_t SizeSectors = 0;
  std::uint64_t BootRecordSector = 0;  // a logical partition's extended boot record
  std::uint8_t MbrType = 0;            // MBR only
  bool Bootable = false;               // MBR only
  Guid TypeGuid;                       // GPT only
  Guid UniqueGuid;                     // GPT only
  std::string Name;                    // GPT only, UTF-8

  std::uint64_t EndSector() const { return StartSector + SizeSectors - 1; }
  friend bool operator==(const TablePartition&, const TablePartition&) = default;
};

// A disk's partition table with what bounds it.
struct PartitionTable {
  TableStyle Style = TableStyle::None;
  std::uint32_t SectorSize = 512;
  std::uint64_t TotalSectors = 0;
  std::uint64_t FirstUsable = 0;     // first sector any partition may cover
  std::uint64_t LastUsable = 0;      // last sector any partition may cover
  std::uint64_t PlacementStart = 0;  // no new partition starts before this sector
  std::uint64_t LogicalGap = 0;      // MBR: sectors between a logical partition and its boot record
  std::uint32_t MaxEntries = 0;      // GPT: entries of the array; MBR: the 4 primary slots
  std::string Identity;              // MBR "0x1234abcd", GPT the disk GUID
  std::vector<TablePartition> Partitions;  // in partition-number order

  const TablePartition* Find(std::int32_t partNum) const {
    for (const TablePartition& partition : Partitions) {
      if (partition.PartNum == partNum) return &partition;
    }
    return nullptr;
  }
  const TablePartition* Container() const {
    for (const TablePartition& partition : Partitions) {
      if (partition.Role == PartitionRole::Extended) return &partition;
    }
    return nullptr;
  }
  friend bool operator==(const PartitionTable&, const PartitionTable&) = default;
};

// One change of a table.
enum class TableEditKind { Add, Resize, Retype, Delete };

struct TableEdit {
  TableEditKind Kind = TableEditKind::Add;
  std::int32_t PartNum = 0;                     // the partition changed; for Add the number it gets
  PartitionRole Role = PartitionRole::Primary;  // Add: Primary or Logical
  std::uint64_t StartSector = 0;                // Add
  std::uint64_t SizeSectors = 0;                // Add, Resize (the start stays)
  std::uint8_t MbrType = 0;                     // Add, Retype on MBR
  Guid TypeGuid;                                // Add, Retype on GPT
};

// Edits, made in order and written as one table, with the table they were
// planned on and the table they must give. A new partition's unique GUID and a
// logical partition's boot-record sector are the adapter's to choose;
// everything else must come out as planned.
struct TableWriteRequest {
  std::int32_t Disk = 0;
  PartitionTable Before;
  std::vector<TableEdit> Edits;
  PartitionTable After;
  bool SaveFirst = false;  // save the table (as Backup does) before anything is written
};

enum class TableFailure {
  None,
  NoSuchDisk,   // no drive has that number, or its path does not open
  Unreadable,   // the drive opens, but its table cannot be read
  InUse,        // another program holds the disk
  Changed,      // the table on the disk is no longer the one the edit was planned on
  Refused,      // the edit would give a table other than planned, or one that fails a check
  WriteFailed,  // writing, flushing or reading the table back failed
  NotSaved,     // the backup could not be made
};

struct TableRead {
  std::string Path;          // the drive's path; empty when no drive has the number
  bool BlockDevice = false;  // a block device, not an image file
  std::optional<PartitionTable> Table;
  TableFailure Failure = TableFailure::None;
  std::string Reason;
};

struct TableWriteResult {
  TableFailure Failure = TableFailure::None;
  std::string Reason;
  std::string BackupPath;  // SaveFirst: where the table was saved, also when the edit failed
  std::string KernelNote;  // set when the table was written but the kernel was not told
  // On failure: the disk holds the table as it was (nothing was written, or what
  // was written has been put back and read back); false when that is not sure.
  bool OldTableStands = true;
  bool Ok() const { return Failure == TableFailure::None; }
};

struct TableBackup {
  std::string Path;  // the folder that holds the saved sectors
  TableFailure Failure = TableFailure::None;
  std::string Reason;
  bool Ok() const { return Failure == TableFailure::None; }
};

// The partition tables of the drive list, numbered as Hibernest numbers drives.
class PartitionTables {
 public:
  virtual ~PartitionTables() = default;

  // How many drives the list holds; drives are numbered from 0.
  virtual std::int32_t DiskCount() = 0;
  // The table of drive `disk` as it is now on the disk.
  virtual TableRead Read(std::int32_t disk) = 0;
  // Saves every sector that holds the drive's table (MBR and boot records, or
  // both GPT headers with their entries) to a new backup folder.
  virtual TableBackup Backup(std::int32_t disk) = 0;
  // Makes the edits under the whole-disk lock and writes them as one table:
  // refuses when the disk no longer holds request.Before or the edits would not
  // give request.After, saves the table first when asked (and writes nothing
  // when that fails), writes, reads back and compares (a failed write or
  // read-back puts the old table back), and tells the kernel of the changed
  // partitions.
  virtual TableWriteResult Write(const TableWriteRequest& request) = 0;
};

}  // namespace hibernest
