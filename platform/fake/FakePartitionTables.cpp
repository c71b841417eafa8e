/*
 * Builds partition tables and plays the disks that hold them. A table comes from Mbr, Gpt or Raw,
 * is filled by AddPartition and is then given to AddDisk, whose position in Disks becomes the disk
 * number. Read hands out the stored table. Write stores a new one only if the table it was planned
 * on still equals the stored one, after saving a backup when asked.
 */
#include "platform/fake/FakePartitionTables.h"

#include <algorithm>

namespace hibernest {
namespace {

// With sectors of 512 bytes, 2048 of them make 1 MB.
constexpr std::uint64_t kSectorsPerMB = 2048;

const char* EditName(TableEditKind kind) {
  switch (kind) {
    case TableEditKind::Add:
      return "add";
    case TableEditKind::Resize:
      return "resize";
    case TableEditKind::Retype:
      return "retype";
    case TableEditKind::Delete:
      return "delete";
  }
  return "?";
}

}  // namespace

PartitionTable FakePartitionTables::Mbr(std::uint64_t megabytes) {
  PartitionTable table;
  table.Style = TableStyle::Mbr;
  table.TotalSectors = megabytes * kSectorsPerMB;
  table.FirstUsable = 1;
  // The last usable sector is itself included: 100 MB are 204800 sectors, numbered 0 to 204799.
  // Sector 0 holds the MBR, so the usable range begins at 1.
  table.LastUsable = table.TotalSectors - 1;
  table.PlacementStart = 2048;
  table.LogicalGap = 2048;
  table.MaxEntries = 4;
  table.Identity = "0x1234abcd";
  return table;
}

PartitionTable FakePartitionTables::Gpt(std::uint64_t megabytes, std::uint32_t entries) {
  PartitionTable table;
  table.Style = TableStyle::Gpt;
  table.TotalSectors = megabytes * kSectorsPerMB;
  table.FirstUsable = 2048;
  // The end of a GPT disk holds the backup table: with 128 entries, 32 sectors of entries and one
  // header. For 100 MB the last usable sector is therefore 204766.
  table.LastUsable = table.TotalSectors - 34;
  table.PlacementStart = 2048;
  table.MaxEntries = entries;
  table.Identity = "6A8F3C1E-2B4D-4E5F-8A9B-0C1D2E3F4A5B";
  return table;
}

PartitionTable FakePartitionTables::Raw(std::uint64_t megabytes) {
  PartitionTable table;
  // Only the size is set; the other fields keep the defaults of PartitionTable.
  table.TotalSectors = megabytes * kSectorsPerMB;
  return table;
}

TablePartition& FakePartitionTables::AddPartition(PartitionTable& table, std::int32_t partNum,
                                                  PartitionRole role, std::uint64_t startMB,
                                                  std::uint64_t sizeMB, std::uint8_t mbrType) {
  TablePartition partition;
  partition.PartNum = partNum;
  partition.Role = role;
  partition.StartSector = startMB * kSectorsPerMB;
  partition.SizeSectors = sizeMB * kSectorsPerMB;
  if (table.Style == TableStyle::Gpt) {
    partition.TypeGuid = *Guid::Parse("0FC63DAF-8483-4772-8E79-3D69D8477DE4");
    partition.UniqueGuid.Bytes[0] = static_cast<std::uint8_t>(partNum);
  } else {
    partition.MbrType = role == PartitionRole::Extended ? 0x05 : mbrType;
  }
  if (role == PartitionRole::Logical) {
    // The first logical partition has its boot record at the start of the container, so the
    // container must be added before it. Later ones have it 1 MB ahead of their data: a start at
    // 50 MB, sector 102400, gives 100352. A logical partition must start at 1 MB or later, or this
    // unsigned subtraction wraps.
    const bool first =
        std::none_of(table.Partitions.begin(), table.Partitions.end(),
                     [](const TablePartition& p) { return p.Role == PartitionRole::Logical; });
    const TablePartition* container = table.Container();
    partition.BootRecordSector = first && container != nullptr
                                     ? container->StartSector
                                     : partition.StartSector - kSectorsPerMB;
  }
  table.Partitions.push_back(partition);
  std::sort(table.Partitions.begin(), table.Partitions.end(),
            [](const TablePartition& a, const TablePartition& b) { return a.PartNum < b.PartNum; });
  // Sorting may have moved the new partition, so it is looked up again by number; numbers must be
  // unique for this to find the right one. The next AddPartition on the table can invalidate the
  // reference.
  return *std::find_if(table.Partitions.begin(), table.Partitions.end(),
                       [&](const TablePartition& p) { return p.PartNum == partNum; });
}

FakePartitionTables::Disk& FakePartitionTables::AddDisk(std::optional<PartitionTable> table) {
  Disk disk;
  disk.Path = "/images/disk" + std::to_string(Disks.size()) + ".img";
  disk.Table = std::move(table);
  Disks.push_back(std::move(disk));
  return Disks.back();
}

std::int32_t FakePartitionTables::DiskCount() { return static_cast<std::int32_t>(Disks.size()); }

TableRead FakePartitionTables::Read(std::int32_t disk) {
  Calls.push_back("read " + std::to_string(disk));
  TableRead read;
  if (disk < 0 || disk >= DiskCount()) {
    read.Failure = TableFailure::NoSuchDisk;
    read.Reason = "no drive has the number " + std::to_string(disk);
    return read;
  }
  const Disk& d = Disks[static_cast<std::size_t>(disk)];
  // Filled in before the failures below, so a failed read still tells which disk it was about.
  read.Path = d.Path;
  read.BlockDevice = d.BlockDevice;
  if (!d.Opens) {
    read.Failure = TableFailure::NoSuchDisk;
    read.Reason = "cannot open " + d.Path;
  } else if (!d.Table) {
    // A disk added without a table reads as damaged, unlike one holding a Raw table, which reads
    // successfully.
    read.Failure = TableFailure::Unreadable;
    read.Reason = "the table is damaged";
  } else {
    read.Table = d.Table;
  }
  return read;
}

TableBackup FakePartitionTables::Backup(std::int32_t disk) {
  Calls.push_back("backup " + std::to_string(disk));
  TableBackup backup;
  // A number out of range throws here and in Write, where Read reports NoSuchDisk.
  Disk& d = Disks.at(static_cast<std::size_t>(disk));
  if (d.BackupFails) {
    backup.Failure = TableFailure::NotSaved;
    backup.Reason = "the backup folder cannot be written";
    return backup;
  }
  // Each disk counts its own successful backups: the first of disk 0 is /backups/disk0-1.
  backup.Path = "/backups/disk" + std::to_string(disk) + "-" + std::to_string(++d.Backups);
  return backup;
}

TableWriteResult FakePartitionTables::Write(const TableWriteRequest& request) {
  TableWriteResult result;
  Disk& d = Disks.at(static_cast<std::size_t>(request.Disk));
  if (request.SaveFirst) {
    const TableBackup saved = Backup(request.Disk);
    if (!saved.Ok()) {
      result.Failure = saved.Failure;
      result.Reason = saved.Reason;
      // Without its backup the write is not tried: Calls shows the backup but no write.
      return result;
    }
    result.BackupPath = saved.Path;
  }
  // One line holds all edits in order, such as "write 0 delete 1 add 2". It is logged before the
  // outcome is known, so failed writes appear too.
  std::string call = "write " + std::to_string(request.Disk);
  for (const TableEdit& edit : request.Edits) {
    call += std::string(" ") + EditName(edit.Kind) + " " + std::to_string(edit.PartNum);
  }
  Calls.push_back(call);
  if (d.WriteFailure != TableFailure::None) {
    result.Failure = d.WriteFailure;
    result.Reason = "the write was made to fail";
    // The stored table is untouched either way; the flag only sets what the caller is told about
    // it.
    result.OldTableStands = !d.FailedWriteLeavesUnknownTable;
    return result;
  }
  // The whole table is compared, so any difference since the change was planned stops the write.
  if (!d.Table || *d.Table != request.Before) {
    result.Failure = TableFailure::Changed;
    result.Reason = "the table is not the one the change was planned on";
    return result;
  }
  PartitionTable after = request.After;
  for (const TableEdit& edit : request.Edits) {
    if (edit.Kind != TableEditKind::Add || after.Style != TableStyle::Gpt) continue;
    for (TablePartition& p : after.Partitions) {
      // Added GPT partitions are stored with a changed unique GUID, so the stored table can differ
      // from request.After. A caller planning another change must Read again, or its Before will
      // not match.
      if (p.PartNum == edit.PartNum) p.UniqueGuid.Bytes[15] = 0xAA;
    }
  }
  d.Table = std::move(after);
  // Holds only writes that succeeded, as requested, without the GUID change above.
  Writes.push_back(request);
  return result;
}

}  // namespace hibernest
