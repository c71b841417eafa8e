#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "disk/DriveOptions.h"
#include "platform/PartitionTables.h"
#include "platform/linux/FdiskTable.h"

namespace hibernest {

// The partition tables of a drive list (the one LinuxDiskDevices takes, so
// drive N is the same disk for both), read and changed through FdiskTable.
//
// Backups go to a folder of their own under `backupFolder` (created with mode
// 0700 where missing; the folder itself must be a real folder, not a link,
// owned by the user that runs this and writable by no one else). The folder
// is named after the disk, its table's identity and the time (UTC), and holds
// areas.bin, every run of sectors that holds the table one after the other,
// and areas.txt: the table described in comment lines, then one line per run,
// "OFFSET BYTES AT NAME": its byte offset on the disk, its length, where it
// starts in areas.bin, and its name (mbr, ebr, pmbr, gpt-header, ...).
//
// A table is read once and kept until this adapter writes to that disk (a
// failed read is not kept): the commands of one run plan on it, and every
// write reads the table again under the lock and refuses when it is no longer
// the one planned on. A write asked to save first saves the sectors it found
// under the lock, flushing them while the edit is made and checked.
class LinuxPartitionTables final : public PartitionTables {
 public:
  LinuxPartitionTables(std::vector<ListedDrive> drives, std::string backupFolder);

  static PartitionTable ToTable(const FdiskLabel& label);

  std::int32_t DiskCount() override;
  TableRead Read(std::int32_t disk) override;
  TableBackup Backup(std::int32_t disk) override;
  TableWriteResult Write(const TableWriteRequest& request) override;

 private:
  // A table as read, with the sectors that hold it.
  struct Snapshot {
    TableRead Read;
    FdiskLabel Label;
  };
  // The disk's table as first read in this run and since this adapter last wrote to it.
  const Snapshot& Taken(std::int32_t disk);

  std::vector<ListedDrive> Drives_;
  std::string BackupFolder_;
  std::map<std::int32_t, Snapshot> Snapshots_;
  Snapshot Failed_;  // the last read that failed, which is never kept
};

}  // namespace hibernest
