// The note of a change in progress: kept through the ChangeRecord port while a
// workflow runs, and told at the next start when a run never ended.
#include <string>

#include "app/MainForm.h"
#include "diag/DebugConsole.h"
#include "platform/ChangeRecord.h"
#include "platform/DiskDevices.h"
#include "platform/Prompt.h"

namespace hibernest {
namespace {

constexpr const char* kInterruptedTitle = "A change was cut off";

TDebugConsole& Log() { return TDebugConsole::GetInstance(false); }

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

void TMainForm::TellInterruptedChange() {
  if (!InterruptedChange.empty()) Platform_.prompt.Tell(kInterruptedTitle, InterruptedChange);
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
