// The note of a change in progress: kept through the ChangeRecord port while a
// workflow runs, and told at the next start when a run never ended.
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "diag/DebugConsole.h"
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

}  // namespace

void TMainForm::FindInterruptedChange() {
  InterruptedChange.clear();
  const std::optional<ChangeNote> note = ChangeNote::Parse(Platform_.changes.Read());
  if (!note) return;
  // Only a disk that is here now: a note of another disk says nothing of these.
  for (std::int32_t i = 0; i < DiskCount; ++i) {
    const std::int32_t diskNum = Disks[static_cast<std::size_t>(i)].DiskNum;
    if (Platform_.disks.DrivePath(diskNum) == note->DrivePath) {
      InterruptedChange = note->Told(i);
      Log().WriteLine("InterruptedChange=" + InterruptedChange);
      return;
    }
  }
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
  note.Change = std::move(change);
  note.What = std::move(what);
  note.WayOut = std::move(wayOut);
  ChangeNote_ = std::move(note);
  KeepChangeNote();
}

void TMainForm::NoteStepBegun(std::string doing) {
  if (!ChangeNote_) return;
  ChangeNote_->Doing = std::move(doing);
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
