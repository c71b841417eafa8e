// The seven operations behind the workflows' steps: five write a script for
// the partitioning command interpreter, two edit the drive layout directly.
#include <cstdint>
#include <string>

#include "app/MainForm.h"
#include "diag/DebugConsole.h"
#include "disk/Disk.h"

namespace hibernest {
namespace {

// The type GUID as scripts write it: without its braces.
std::string GptTypeForScript() {
  // A braced GUID has 38 characters; starting at 1 and taking 38 - 2 = 36 leaves the bare digits
  // and hyphens. The constant must keep its braces, or real digits would be cut off.
  const std::string braced = kRapidStartGptType;
  return braced.substr(1, braced.size() - 2);
}

// A style other than GPT gets the MBR form, whose type is a single byte that the interpreter reads
// as hexadecimal.
std::string SetIdLine(std::int32_t partitionStyle) {
  if (partitionStyle == PartitionStyleGpt) return "set id=" + GptTypeForScript();
  return "set id=84 override";
}

// The heading and the two number lines every operation but the create starts with.
void LogOperation(const char* name, std::int32_t diskNum, std::int32_t partNum) {
  TDebugConsole& log = TDebugConsole::GetInstance(false);
  log.Write(name, LogHeading, true);
  log.WriteLine("DiskNum=" + std::to_string(diskNum));
  log.WriteLine("PartNum=" + std::to_string(partNum));
}

std::string SelectDisk(std::int32_t diskNum) { return "select disk " + std::to_string(diskNum); }
std::string SelectPartition(std::int32_t partNum) {
  return "select partition " + std::to_string(partNum);
}

}  // namespace

// Records which disk and partition the coming script is meant for, as they were last seen. Both
// pins are cleared first, so a target that is not found leaves an empty pin and not the one from
// an earlier script. The script operations call this before CallDiskPart.
void TMainForm::PinScriptTarget(std::int32_t diskNum, std::optional<std::int32_t> partNum) {
  ScriptDisk_.reset();
  ScriptPartition_.reset();
  const DiskInfo* scanned = nullptr;
  // Disks and ScannedDisks_ run in parallel: the same index must mean the same disk in both. The
  // first match ends the search.
  for (std::int32_t i = 0; i < DiskCount && scanned == nullptr; ++i) {
    if (Disks[static_cast<std::size_t>(i)].DiskNum != diskNum) continue;
    scanned = &Disks[static_cast<std::size_t>(i)];
    ScriptDisk_ = ScannedDisks_[static_cast<std::size_t>(i)];
  }
  if (!partNum) return;
  const auto pin = [&](const PartInfo& part) {
    ScriptPartition_ =
        ScannedPartition{diskNum, part.PartNum, static_cast<std::uint64_t>(part.PartOffset)};
  };
  // The partition just created is tried first, and the return keeps a scanned record with the same
  // number from replacing its offset.
  if (CreatedPartition_ && CreatedPartition_->DiskNum == diskNum &&
      CreatedPartition_->PartNum == *partNum) {
    pin(*CreatedPartition_);
    return;
  }
  // The second limit holds whatever PartCount says, so no record at or past kMaxPartitions is
  // read. Without a match the partition pin stays empty.
  for (std::int32_t j = 0; scanned != nullptr && j < scanned->PartCount && j < kMaxPartitions;
       ++j) {
    const PartInfo& part = scanned->Partitions[static_cast<std::size_t>(j)];
    if (part.PartNum == *partNum) pin(part);
  }
}

// Gives option and value as separate strings and leaves out an empty pin, so the result holds 0, 2
// or 4 entries.
std::vector<std::string> TMainForm::ScriptCheckArguments() const {
  std::vector<std::string> arguments;
  if (ScriptDisk_) arguments.insert(arguments.end(), {"--expect-disk", ScriptDisk_->ToArgument()});
  if (ScriptPartition_) {
    arguments.insert(arguments.end(), {"--expect-partition", ScriptPartition_->ToArgument()});
  }
  return arguments;
}

// Lines are appended to ScriptLines, here and in the other script operations, so anything left in
// the list would run ahead of this script.
void TMainForm::CreateRapidStartPart(std::int32_t diskNum, std::uint32_t sizeInMB, bool primary,
                                     std::int32_t partitionStyle) {
  TDebugConsole& log = TDebugConsole::GetInstance(false);
  log.Write("CreateRapidStartPart", LogHeading, true);
  log.WriteLine("DiskNum=" + std::to_string(diskNum));
  log.WriteLine("PartSizeInMB=" + std::to_string(sizeInMB));
  log.Write(primary ? "CreateRapidStartPart => primary" : "CreateRapidStartPart => logical",
            LogHeading, true);
  // The new partition has no number or offset yet, so only the disk can be pinned.
  PinScriptTarget(diskNum, std::nullopt);
  ScriptLines.push_back(SelectDisk(diskNum));
  ScriptLines.push_back(
      std::string(primary ? "create partition primary size=" : "create partition logical size=") +
      std::to_string(sizeInMB));
  // Creating a partition also selects it, so the type can be set without a select line. With
  // PartIdUseIo the script leaves the type alone; SetRapidStartPartIdUseIo is the operation that
  // writes it through TDisk.
  if (!PartIdUseIo) ScriptLines.push_back(SetIdLine(partitionStyle));
  ScriptLines.push_back("exit");
  CallDiskPart();
}

void TMainForm::DeleteRapidStartPart(std::int32_t diskNum, std::int32_t partNum,
                                     std::int32_t partitionStyle) {
  LogOperation("DeleteRapidStartPart", diskNum, partNum);
  PinScriptTarget(diskNum, partNum);
  ScriptLines.push_back(SelectDisk(diskNum));
  ScriptLines.push_back(SelectPartition(partNum));
  // An MBR partition is first given type 07, the ordinary NTFS type, and this must come before the
  // delete, while the partition still exists. A GPT partition goes straight to the delete.
  if (!PartIdUseIo && partitionStyle != PartitionStyleGpt) {
    ScriptLines.push_back("set id=07 override");
  }
  ScriptLines.push_back("delete partition");
  ScriptLines.push_back("exit");
  CallDiskPart();
}

// sizeInMB is the amount to take off, not the size that remains: 4096 frees 4 GB.
void TMainForm::ShrinkPart(std::int32_t diskNum, std::int32_t partNum, std::uint32_t sizeInMB) {
  LogOperation("ShrinkPart", diskNum, partNum);
  PinScriptTarget(diskNum, partNum);
  ScriptLines.push_back(SelectDisk(diskNum));
  ScriptLines.push_back(SelectPartition(partNum));
  ScriptLines.push_back("shrink desired=" + std::to_string(sizeInMB));
  ScriptLines.push_back("exit");
  CallDiskPart();
}

void TMainForm::ExtendPart(std::int32_t diskNum, std::int32_t partNum, std::uint32_t sizeInMB) {
  LogOperation("ExtendPart", diskNum, partNum);
  PinScriptTarget(diskNum, partNum);
  ScriptLines.push_back(SelectDisk(diskNum));
  ScriptLines.push_back(SelectPartition(partNum));
  // Zero means no limit: a bare "extend" takes all the free space that follows the partition,
  // while 4096 gives "extend size=4096".
  ScriptLines.push_back(sizeInMB != 0 ? "extend size=" + std::to_string(sizeInMB) : "extend");
  ScriptLines.push_back("exit");
  CallDiskPart();
}

// Runs as a script of its own, so unlike the create it has to select the partition before setting
// the type.
void TMainForm::SetRapidStartPartId(std::int32_t diskNum, std::int32_t partNum,
                                    std::int32_t partitionStyle) {
  LogOperation("SetRapidStartPartId", diskNum, partNum);
  PinScriptTarget(diskNum, partNum);
  ScriptLines.push_back(SelectDisk(diskNum));
  ScriptLines.push_back(SelectPartition(partNum));
  ScriptLines.push_back(SetIdLine(partitionStyle));
  ScriptLines.push_back("exit");
  CallDiskPart();
}

// Takes the partition style from the scanned record, not from the caller. A disk that is not in
// Disks gets no write, and the caller is not told.
void TMainForm::SetRapidStartPartIdUseIo(std::int32_t diskNum, std::int32_t partNum) {
  LogOperation("SetRapidStartPartIdUseIo", diskNum, partNum);
  TDisk& disk = TDisk::GetInstance(Platform_.disks);
  // The result is used without a check, so the constant must stay a GUID that Parse accepts.
  const Guid type = *Guid::Parse(kRapidStartGptType);
  for (std::int32_t i = 0; i < DiskCount; ++i) {
    const DiskInfo& record = Disks[static_cast<std::size_t>(i)];
    if (record.DiskNum != diskNum) continue;
    if (record.PartitionStyle == PartitionStyleGpt) {
      disk.SetGptPartitionType(diskNum, partNum, type);
    } else {
      disk.SetMbrPartitionType(diskNum, partNum, kRapidStartMbrType);
    }
  }
}

// Works through TDisk without a script, so nothing is pinned. On GPT the entry is taken out of the
// drive layout; another style goes through DeletePartition.
void TMainForm::DeletePartitionUseIo(std::int32_t diskNum, std::int32_t partNum) {
  LogOperation("DeletePartitionUseIo", diskNum, partNum);
  TDisk& disk = TDisk::GetInstance(Platform_.disks);
  for (std::int32_t i = 0; i < DiskCount; ++i) {
    const DiskInfo& record = Disks[static_cast<std::size_t>(i)];
    // The loop does not stop at a match, so a disk number must occur only once in Disks, or the
    // delete would run twice.
    if (record.DiskNum != diskNum) continue;
    if (record.PartitionStyle == PartitionStyleGpt) {
      disk.DeleteLayoutEntry(diskNum, partNum);
    } else {
      disk.DeletePartition(diskNum, partNum);
    }
  }
}

}  // namespace hibernest
