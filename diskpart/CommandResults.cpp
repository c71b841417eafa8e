/*
 * Words, statuses and positions that the commands share, built from plain values with no state
 * kept and no disk touched.
 */
#include "diskpart/CommandResults.h"

#include <utility>

#include "diskpart/FreeSpace.h"

namespace hibernest {

// Rounds down to whole MB: 1572864 bytes gives "1 MB", and less than 1048576 gives "0 MB".
std::string MB(std::uint64_t bytes) { return std::to_string(bytes / kBytesPerMB) + " MB"; }

std::string DiskName(std::int32_t disk) { return "disk " + std::to_string(disk); }
std::string PartName(std::int32_t part) { return "partition " + std::to_string(part); }

CommandResult Failed(InterpreterExitStatus status, std::string reason) {
  CommandResult result;
  result.Status = status;
  result.Reason = std::move(reason);
  return result;
}

// Leaves result.Report as it is, so a command that fails late still reports what it had gathered;
// Failed starts from an empty report.
void Fail(CommandResult& result, InterpreterExitStatus status, std::string reason) {
  result.Status = status;
  result.Reason = std::move(reason);
}

InterpreterExitStatus StatusOf(TableFailure failure) {
  switch (failure) {
    case TableFailure::None:
      return InterpreterSuccess;
    case TableFailure::NoSuchDisk:
      return InterpreterNoSuchDiskOrPartition;
    case TableFailure::InUse:
      return InterpreterInUse;
    case TableFailure::Refused:
    case TableFailure::WriteFailed:
      return InterpreterWriteFailed;
    case TableFailure::Unreadable:
    case TableFailure::Changed:
    case TableFailure::NotSaved:
      return InterpreterOtherFailure;
  }
  return InterpreterOtherFailure;
}

PartitionPlace PlaceOf(const TableRead& read, const TablePartition& partition) {
  // The caller must have checked that read.Table is set. Sectors become bytes here: start sector
  // 2048 of 512 bytes is byte 1048576.
  const std::uint64_t sectorSize = read.Table->SectorSize;
  return {read.Path,
          read.BlockDevice,
          partition.PartNum,
          partition.StartSector * sectorSize,
          partition.SizeSectors * sectorSize,
          {}};
}

}  // namespace hibernest
