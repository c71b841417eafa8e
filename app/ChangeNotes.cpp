// The note of a change in progress: kept through the ChangeRecord port while a
// workflow runs, and told at the next start when a run never ended; a delete cut
// off before its give-back is offered to be finished.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "diag/DebugConsole.h"
#include "disk/Disk.h"
#include "platform/ChangeRecord.h"
#include "platform/DiskDevices.h"
#include "platform/Prompt.h"

namespace hibernest {
namespace {

constexpr const char* kInterruptedTitle = "A change was cut off";
constexpr const char* kTableDamageTitle = "A partition table's two copies differ";

TDebugConsole& Log() { return TDebugConsole::GetInstance(false); }

std::string TableDamageTold(std::int32_t diskIndex, const std::string& drivePath,
                            const std::string& damage) {
  return "Disk " + std::to_string(diskIndex) + " (" + drivePath + "): " + damage +
         ". A table write that is cut off leaves a disk so; nothing else was found wrong. The "
         "next Create or Delete on this disk writes both copies again.";
}

constexpr std::uint64_t kBytesPerMB = 1048576;

// "the 48 MB back to partition 2"
std::string GiveBackWords(const ChangeNote::GiveBack& giveBack) {
  return "the " + std::to_string(giveBack.MB) + " MB back to partition " +
         std::to_string(giveBack.PartNum);
}

// The bytes free directly after the entry numbered `partNum` at `offset`: up to the next
// entry, the end of an extended partition that holds it, or the end of the usable area (the
// layout's on GPT, else the disk's `diskSize`). Nothing when no entry is numbered so there.
std::optional<std::int64_t> FreeBytesAfter(const DriveLayout& layout, std::int64_t diskSize,
                                           std::int32_t partNum, std::int64_t offset) {
  const auto part =
      std::find_if(layout.Entries.begin(), layout.Entries.end(), [&](const PartitionEntry& entry) {
        return entry.PartitionNumber == partNum && entry.StartingOffset == offset &&
               entry.PartitionLength > 0;
      });
  if (part == layout.Entries.end()) return std::nullopt;
  const std::int64_t end = part->StartingOffset + part->PartitionLength;
  std::int64_t limit = diskSize;
  if (layout.PartitionStyle == PartitionStyleGpt && layout.GptUsableLength > 0) {
    limit = std::min(limit, layout.GptStartingUsableOffset + layout.GptUsableLength);
  }
  for (const PartitionEntry& entry : layout.Entries) {
    if (entry.PartitionLength <= 0) continue;  // an empty slot
    const std::int64_t entryEnd = entry.StartingOffset + entry.PartitionLength;
    if (entry.StartingOffset >= end) {
      limit = std::min(limit, entry.StartingOffset);
    } else if (entryEnd > end) {
      limit = std::min(limit, entryEnd);  // the extended partition around a logical one
    }
  }
  return std::max<std::int64_t>(0, limit - end);
}

}  // namespace

void TMainForm::FindInterruptedChange() {
  InterruptedChange.clear();
  DeleteToFinish_.reset();
  std::optional<ChangeNote> note = ChangeNote::Parse(Platform_.changes.Read());
  if (!note) return;
  // Only a disk that is here now: a note of another disk says nothing of these.
  const std::int32_t i = NotedDisk(*note);
  if (i < 0) return;
  note->DrivePath = Platform_.disks.DrivePath(Disks[static_cast<std::size_t>(i)].DiskNum);
  ChangeNote told = *note;
  if (const std::string why = WhyDeleteCannotFinish(i, *note); why.empty()) {
    DeleteToFinish_ = DeleteToFinish{i, *note};
    told.WayOut = "Delete again to finish it: that gives " + GiveBackWords(*note->GiveBackTo) + ".";
    Log().WriteLine("DeleteToFinish=" + GiveBackWords(*note->GiveBackTo));
  } else if (note->GiveBackTo) {
    Log().WriteLine("DeleteToFinish=none (" + why + ")");
  } else if (note->Change == "Delete" && note->Done.empty() && !HoldsRapidStartPartition(i)) {
    // Cut after the write of its only step, before its end was noted: no partition was to
    // take the space, as no give-back was noted before that step.
    told.WayOut = "The hibernation partition is gone, and nothing else was to be done.";
  }
  InterruptedChange = told.Told(i);
  Log().WriteLine("InterruptedChange=" + InterruptedChange);
}

std::int32_t TMainForm::NotedDisk(const ChangeNote& note) {
  for (std::int32_t i = 0; i < DiskCount; ++i) {
    const std::int32_t diskNum = Disks[static_cast<std::size_t>(i)].DiskNum;
    if (Platform_.disks.DrivePath(diskNum) != note.DrivePath) continue;
    const std::string other = WhyAnotherDisk(i, note);
    if (other.empty()) return i;
    Log().WriteLine("InterruptedChange: " + note.DrivePath + " " + other);
    break;
  }
  // Its disk under another path: the one disk with the table and size the change saw. A table
  // without an identity of its own, or two disks alike (one cloned from the other), say
  // nothing of which disk it was.
  if (!note.Seen || note.Seen->TableIdentity == kNoTableIdentity ||
      note.Seen->TableIdentity == MbrTableIdentity(0)) {
    return -1;
  }
  std::int32_t found = -1;
  for (std::int32_t i = 0; i < DiskCount; ++i) {
    if (!WhyAnotherDisk(i, note).empty()) continue;
    if (found >= 0) {
      Log().WriteLine("InterruptedChange: two disks have the table and size of " + note.DrivePath +
                      "; neither is told");
      return -1;
    }
    found = i;
  }
  if (found >= 0) {
    Log().WriteLine("InterruptedChange: " + note.DrivePath + " is " +
                    Platform_.disks.DrivePath(Disks[static_cast<std::size_t>(found)].DiskNum) +
                    " now");
  }
  return found;
}

std::string TMainForm::WhyAnotherDisk(std::int32_t diskIndex, const ChangeNote& note) const {
  if (!note.Seen) return {};  // a note written before notes held the disk seen
  const std::optional<ScannedDisk>& scanned = ScannedDisks_[static_cast<std::size_t>(diskIndex)];
  if (!scanned) return "cannot be told apart from another disk now";
  if (scanned->Identity != note.Seen->TableIdentity) {
    return "holds another table now (" + scanned->Identity + ", the change's was " +
           note.Seen->TableIdentity + ")";
  }
  if (scanned->SizeBytes != note.Seen->Bytes) {
    return "is another size now (" + std::to_string(scanned->SizeBytes) + " bytes, the change's " +
           "disk was " + std::to_string(note.Seen->Bytes) + ")";
  }
  return {};
}

bool TMainForm::HoldsRapidStartPartition(std::int32_t diskIndex) const {
  const DiskInfo& disk = Disks[static_cast<std::size_t>(diskIndex)];
  for (std::int32_t j = 0; j < disk.PartCount && j < kMaxPartitions; ++j) {
    if (IsRapidStartPartition(disk.PartitionStyle, disk.Partitions[static_cast<std::size_t>(j)])) {
      return true;
    }
  }
  return false;
}

std::string TMainForm::WhyDeleteCannotFinish(std::int32_t diskIndex, const ChangeNote& note) {
  if (note.Change != "Delete" || !note.GiveBackTo) return "no give-back is noted";
  if (!DiskPartResize) return "this system does not resize partitions";
  const DiskInfo& disk = Disks[static_cast<std::size_t>(diskIndex)];
  if (HoldsRapidStartPartition(diskIndex)) return "the disk has a hibernation partition";
  const ChangeNote::GiveBack& giveBack = *note.GiveBackTo;
  TDisk& disks = TDisk::GetInstance(Platform_.disks);
  const std::string path = Platform_.disks.DrivePath(disk.DiskNum);
  const std::optional<DriveLayout> layout = disks.QueryLayout(path);
  const std::optional<DiskGeometry> geometry = disks.QueryGeometry(path);
  if (!layout || !geometry) return "the disk cannot be read";
  const std::optional<std::int64_t> free =
      FreeBytesAfter(*layout, geometry->DiskSize, giveBack.PartNum, giveBack.PartOffset);
  if (!free) {
    return "no partition " + std::to_string(giveBack.PartNum) + " lies at byte " +
           std::to_string(giveBack.PartOffset);
  }
  if (static_cast<std::uint64_t>(*free) < giveBack.MB * kBytesPerMB) {
    return "only " + std::to_string(static_cast<std::uint64_t>(*free) / kBytesPerMB) +
           " MB are free after partition " + std::to_string(giveBack.PartNum);
  }
  return {};
}

void TMainForm::AskToFinishDelete() {
  const ChangeNote::GiveBack giveBack = *DeleteToFinish_->Note.GiveBackTo;
  // The question is the way out: the change as it was cut off, then what Yes does.
  ChangeNote told = DeleteToFinish_->Note;
  told.WayOut.clear();
  std::string question = told.Told(DeleteToFinish_->DiskIndex);
  const std::vector<std::string> damage = TableDamageNews();
  for (const std::string& news : damage) question += "\n\n" + news;
  question += (damage.empty() ? " " : "\n\n") + ("Give " + GiveBackWords(giveBack) + " now?");
  if (Platform_.prompt.AskYesNoWarning(kInterruptedTitle, question) == PromptAnswer::Yes) {
    FinishDelete();
    return;
  }
  Log().WriteLine("DeleteToFinish=declined");
  Platform_.prompt.Tell(kInterruptedTitle,
                        "Nothing was changed: " + std::to_string(giveBack.MB) +
                            " MB stay unallocated after partition " +
                            std::to_string(giveBack.PartNum) + " of Disk " +
                            std::to_string(DeleteToFinish_->DiskIndex) +
                            ". Delete again to finish it later: answer Yes when Hibernest "
                            "starts next, or run hibernest --delete.");
}

std::vector<std::string> TMainForm::TableDamageNews() const {
  std::vector<std::string> news;
  for (std::int32_t i = 0; i < DiskCount; ++i) {
    const DiskInfo& disk = Disks[static_cast<std::size_t>(i)];
    if (disk.TableDamage.empty()) continue;
    news.push_back(TableDamageTold(i, Platform_.disks.DrivePath(disk.DiskNum), disk.TableDamage));
  }
  return news;
}

std::string TMainForm::StartNews() const {
  std::string news = InterruptedChange;
  for (const std::string& told : TableDamageNews()) news += (news.empty() ? "" : "\n\n") + told;
  return news;
}

void TMainForm::TellStartNews() {
  if (DeleteToFinish_) {
    AskToFinishDelete();
    return;
  }
  // One message: a change cut off in a table write is also why the copies stand apart.
  const std::string news = StartNews();
  if (news.empty()) return;
  Platform_.prompt.Tell(InterruptedChange.empty() ? kTableDamageTitle : kInterruptedTitle, news);
}

void TMainForm::BeginChangeNote(std::int32_t diskIndex, std::string change, std::string what,
                                std::string wayOut) {
  InterruptedChange.clear();
  if (!IsInventoryIndex(diskIndex)) return;
  ChangeNote note;
  note.DrivePath = Platform_.disks.DrivePath(Disks[static_cast<std::size_t>(diskIndex)].DiskNum);
  if (const auto& scanned = ScannedDisks_[static_cast<std::size_t>(diskIndex)]) {
    note.Seen = ChangeNote::DiskSeen{scanned->Identity, scanned->SizeBytes};
  }
  note.Change = std::move(change);
  note.What = std::move(what);
  note.WayOut = std::move(wayOut);
  ChangeNote_ = std::move(note);
  KeepChangeNote();
}

void TMainForm::NoteStepBegun(std::string doing, std::optional<ChangeNote::GiveBack> giveBack) {
  if (!ChangeNote_) return;
  ChangeNote_->Doing = std::move(doing);
  if (giveBack) ChangeNote_->GiveBackTo = giveBack;
  KeepChangeNote();
}

void TMainForm::NoteStepEnded(std::string done, std::string wayOut) {
  if (!ChangeNote_) return;
  ChangeNote_->Done.push_back(std::move(done));
  ChangeNote_->Doing.clear();
  if (!wayOut.empty()) ChangeNote_->WayOut = std::move(wayOut);
  KeepChangeNote();
}

void TMainForm::KeepChangeNote() {
  if (const std::string failure = Platform_.changes.Write(ChangeNote_->Text()); !failure.empty()) {
    Log().WriteLine("ChangeNote=not kept (" + failure + ")");
  }
}

void TMainForm::EndChangeNote() {
  if (!ChangeNote_) return;
  ChangeNote_.reset();
  if (const std::string failure = Platform_.changes.Clear(); !failure.empty()) {
    Log().WriteLine("ChangeNote=not removed (" + failure + ")");
  }
}

}  // namespace hibernest
