#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/PartitionTables.h"

namespace hibernest {

// Partition tables in memory. A write checks that the disk still holds the
// table it was planned on and then takes the planned table (giving an added
// GPT partition a unique GUID of its own); every request is recorded.
//
//   FakePartitionTables tables;
//   auto& disk = tables.AddDisk(FakePartitionTables::Mbr(256));      // disk 0, 256 MB
//   FakePartitionTables::AddPartition(*disk.Table, 1, PartitionRole::Primary, 1, 64);
//   tables.AddDisk(FakePartitionTables::Gpt(512)).WriteFailure = TableFailure::InUse;
class FakePartitionTables final : public PartitionTables {
 public:
  struct Disk {
    std::string Path;
    bool BlockDevice = false;
    std::optional<PartitionTable> Table;             // nothing: the table cannot be read
    bool Opens = true;                               // false: the drive's path does not open
    TableFailure WriteFailure = TableFailure::None;  // set: every write fails so
    bool FailedWriteLeavesUnknownTable = false;      // ... and the old table is not sure
    bool BackupFails = false;
    int Backups = 0;
  };

  std::vector<Disk> Disks;
  std::vector<std::string> Calls;         // "read 0", "backup 0", "write 0 add 5"...
  std::vector<TableWriteRequest> Writes;  // the requests that changed a table

  // A disk of `megabytes` with 512-byte sectors, an empty table and usable
  // sectors as sfdisk lays them out (GPT: 128 entries).
  static PartitionTable Mbr(std::uint64_t megabytes);
  static PartitionTable Gpt(std::uint64_t megabytes, std::uint32_t entries = 128);
  static PartitionTable Raw(std::uint64_t megabytes);
  // A partition at `startMB` of `sizeMB`; a logical one has its boot record
  // 1 MB before it (the first one at the extended partition's start).
  static TablePartition& AddPartition(PartitionTable& table, std::int32_t partNum,
                                      PartitionRole role, std::uint64_t startMB,
                                      std::uint64_t sizeMB, std::uint8_t mbrType = 0x83);

  Disk& AddDisk(std::optional<PartitionTable> table);

  std::int32_t DiskCount() override;
  TableRead Read(std::int32_t disk) override;
  TableBackup Backup(std::int32_t disk) override;
  TableWriteResult Write(const TableWriteRequest& request) override;
};

}  // namespace hibernest
