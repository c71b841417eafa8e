// The create and delete workflows: the buttons that start them, the timer
// ticks that drive them step by step, their finishes, and the status dots.
#include <cstdint>
#include <string>
#include <utility>

#include "app/MainForm.h"
#include "app/ReadinessCheck.h"
#include "diag/DebugConsole.h"
#include "disk/Disk.h"
#include "platform/InterpreterExitStatus.h"
#include "platform/Pause.h"
#include "platform/ScriptFiles.h"

namespace hibernest {
namespace {

// Runs each partition change as a state machine that timers step forward. ExecuteStep names the
// step and ExecuteStatus tells whether it waits, runs or has ended. A button handler or
// FinishDelete rescans, clears the last outcome, sets the first step to Ready and enables a timer.
// A Ready tick starts the step, a Running tick waits, and an Ended tick uses ErrorCode and the
// disk's state to choose NextStep or the finish. The finishes stop the timers, rescan and report
// by what the disk then holds. DiskIndex, PartIndex and the RapidStart indexes all point into
// Disks, so they count only for the scan that set them.
constexpr std::int32_t kStepPause = 2000;
constexpr std::uint64_t kBytesPerMB = 1048576;

// The ticks read a status that is still Ready after a start call as a step that could not start,
// so whatever starts a step has to move it off Ready.
enum Status : std::int32_t { Ready = 0, Running = 1, Ended = 2 };
// A create can go CreatePrimary, CreateLogical, Shrink, then CreatePrimary and CreateLogical again
// in the freed room, and at last Extend to undo the shrink. A delete goes from Delete to Extend,
// and a resumed one starts at Extend.
enum Step : std::int32_t {
  CreatePrimary = 0,
  CreateLogical = 1,
  Shrink = 2,
  Extend = 3,
  Delete = 4,
};

// PlatformCode 1, 2 and 3 set types by direct edits and never resize.
bool OlderSystem(std::int32_t platformCode) { return platformCode >= 1 && platformCode <= 3; }

TDebugConsole& Log() { return TDebugConsole::GetInstance(false); }

// Number and offset must both match, so a partition that was merely resized at its end is still
// the same entry, while one that was renumbered or moved counts as new.
bool SameEntry(const PartInfo& a, const PartInfo& b) {
  return a.PartNum == b.PartNum && a.PartOffset == b.PartOffset;
}

// What giving `mb` back to partition `partNum` is while it runs, or once it has ended.
std::string GiveBackWords(std::int32_t partNum, std::uint32_t mb, bool ended) {
  return std::string(ended ? "gave " : "giving ") + "the " + std::to_string(mb) +
         " MB back to partition " + std::to_string(partNum);
}

// The separator goes in once there is text before it: "a" and "b" with "; " give "a; b", and an
// empty list gives an empty string.
std::string Joined(const std::vector<std::string>& lines, const char* between) {
  std::string text;
  for (const auto& line : lines) text += (text.empty() ? "" : between) + line;
  return text;
}

}  // namespace

void TMainForm::CreateButtonClick() {
  Log().WriteLine("DiskIndex=" + std::to_string(DiskIndex));
  Log().WriteLine("PartIndex=" + std::to_string(PartIndex));
  // The old outcome is cleared before the read-only check, which writes its own FailureReasons,
  // and the scan comes before it too, because the check reads ReadOnly from Disks.
  ForgetOutcome();
  ScanDisks();
  FindRapidStartPart();
  StatusText = "Creating";
  if (RefuseReadOnlyDisk(DiskIndex)) return;
  // A chosen size of 0 means no choice and leaves PartSizeInMB as it was.
  if (const std::uint32_t chosen = ChosenSizeInMB(); chosen != 0) PartSizeInMB = chosen;
  LogSizeAgainstMemory(PartSizeInMB, PhysicalMemorySize);
  // A disk that the inventory does not hold gets no step: the first tick finishes.
  PartIndex =
      IsInventoryIndex(DiskIndex) ? Disks[static_cast<std::size_t>(DiskIndex)].PartCount : -1;
  ExecuteStatus = Ready;
  ExecuteStep = CreatePrimary;
  PartShrunk = false;
  ErrorCode = 0;
  // The create workflow's extend step gives back only what its own shrink took.
  ExtendSizeInMB = 0;
  SettingTypeByScript_ = false;
  LayoutBeforeCreate_.reset();
  CreatedPartition_.reset();
  // The note begins only after the read-only refusal, so a create that was refused leaves no note
  // of a change.
  BeginChangeNote(DiskIndex, "Create",
                  "of a " + std::to_string(PartSizeInMB) + " MB hibernation partition",
                  "Create again to finish it.");
  CreateTimer.Enabled = true;
  UpdateControls();
}

// Shared start of a new delete and a resumed one. ForgetOutcome drops Deleting_, so a caller that
// presets Deleting_ has to do so after this call, as FinishDelete does.
void TMainForm::BeginDeleting() {
  StatusText = "Deleting";
  CreatedPartition_.reset();
  ForgetOutcome();
  ScanDisks();
  FindRapidStartPart();
}

void TMainForm::DeleteButtonClick() {
  BeginDeleting();
  if (RefuseReadOnlyDisk(RapidStartDiskIndex)) return;
  // Without a hibernation partition no note is begun, yet the timer still starts: its first tick
  // finds no valid index and goes straight to DeleteFinish.
  if (RapidStartPartIndex >= 0) {
    const PartInfo& part = Disks[static_cast<std::size_t>(RapidStartDiskIndex)]
                               .Partitions[static_cast<std::size_t>(RapidStartPartIndex)];
    BeginChangeNote(
        RapidStartDiskIndex, "Delete",
        "of the hibernation partition (partition " + std::to_string(part.PartNum) + ", " +
            std::to_string(static_cast<std::uint64_t>(part.PartLen) / kBytesPerMB) + " MB)",
        "Delete again to finish it.");
  }
  ExecuteStatus = Ready;
  ExecuteStep = Delete;
  ErrorCode = 0;
  DeleteTimer.Enabled = true;
  UpdateControls();
}

// Resumes a delete that was cut off after the partition went but before its space was given back.
// It enters the delete timer at the Extend step, with Deleting_ filled from the note instead of
// from a Delete step.
void TMainForm::FinishDelete() {
  BeginDeleting();
  // The disk may have changed since the start offered it: it is judged again on this scan.
  FindInterruptedChange();
  if (!DeleteToFinish_) {
    FailureReasons = {
        "hibernest: the delete that was cut off cannot be finished: its disk is no longer as "
        "the cut left it, so nothing was tried"};
    Log().WriteLine(FailureReasons.front());
    StatusText += ".....Failed.";
    UpdateControls();
    return;
  }
  const std::int32_t diskIndex = DeleteToFinish_->DiskIndex;
  if (RefuseReadOnlyDisk(diskIndex)) return;
  // Copied before the note is moved out and DeleteToFinish_ is reset, since the target below still
  // needs the values. The dereference requires that a DeleteToFinish_ carries a GiveBackTo.
  const ChangeNote::GiveBack giveBack = *DeleteToFinish_->Note.GiveBackTo;
  // The change goes on under the note it left; its steps are written there as before.
  ChangeNote_ = std::move(DeleteToFinish_->Note);
  DeleteToFinish_.reset();
  InterruptedChange.clear();
  // PartNum and PartOffset stay at their defaults because this run deletes nothing. GiveBackAlone
  // makes DeleteTargetRemains answer false and makes DeleteFinish treat a failed extend as a
  // failure of the whole run.
  Deleting_ = DeleteTarget{.DiskIndex = diskIndex,
                           .DiskNum = Disks[static_cast<std::size_t>(diskIndex)].DiskNum,
                           .GiveToPartNum = giveBack.PartNum,
                           .GiveBackMB = giveBack.MB,
                           .GiveBackAlone = true};
  ExtendSizeInMB = giveBack.MB;
  ExecuteStatus = Ready;
  ExecuteStep = Extend;
  ErrorCode = 0;
  DeleteTimer.Enabled = true;
  UpdateControls();
}

// Must run before anything of the new run is reported: errors left in WorkflowErrors_ would become
// its FailureReasons, and those in StepErrors_ would show up in its give-back note.
void TMainForm::ForgetOutcome() {
  FailureReasons.clear();
  SpaceGivenBack = false;
  UnallocatedMB = 0;
  GiveBackNote.clear();
  StepErrors_.clear();
  WorkflowErrors_.clear();
  Deleting_.reset();
}

// On true the refusal is already logged and shown, and the caller just returns without enabling a
// timer. StatusText must be set beforehand, as the result is appended to it. An index outside the
// inventory is not refused here; the first tick ends that run.
bool TMainForm::RefuseReadOnlyDisk(std::int32_t diskIndex) {
  if (!IsInventoryIndex(diskIndex) || !Disks[static_cast<std::size_t>(diskIndex)].ReadOnly) {
    return false;
  }
  const std::int32_t diskNum = Disks[static_cast<std::size_t>(diskIndex)].DiskNum;
  FailureReasons = {"hibernest: Disk " + std::to_string(diskIndex) + " (" +
                    Platform_.disks.DrivePath(diskNum) +
                    ") is read-only: the system refuses every write to it, so nothing was tried"};
  Log().WriteLine(FailureReasons.front());
  StatusText += ".....Failed.";
  UpdateControls();
  return true;
}

// Errors collected during the steps take precedence; the given text is logged and used only when
// there are none, so the list is never left empty.
void TMainForm::SetFailureReasons(const std::string& otherwise) {
  FailureReasons = WorkflowErrors_;
  if (FailureReasons.empty()) {
    Log().WriteLine(otherwise);
    FailureReasons.push_back(otherwise);
  }
}

// Reads the disk afresh instead of trusting Disks, which may date from before the delete. The
// partition is known by its offset and hibernation type, not by its number, so renumbering does
// not hide it and another type at the same offset does not count. Deleting_ must be set.
bool TMainForm::DeleteTargetRemains() {
  if (Deleting_->GiveBackAlone) return false;  // this run deletes nothing
  DiskInfo now;
  // A disk that cannot be read again does not show that the partition is gone.
  if (!TDisk::GetInstance(Platform_.disks).ReadDiskInfo(now, Deleting_->DiskNum)) return true;
  for (std::int32_t j = 0; j < now.PartCount && j < kMaxPartitions; ++j) {
    const PartInfo& part = now.Partitions[static_cast<std::size_t>(j)];
    if (part.PartOffset == Deleting_->PartOffset &&
        IsRapidStartPartition(now.PartitionStyle, part)) {
      return true;
    }
  }
  return false;
}

void TMainForm::NoteSpaceNotGivenBack() {
  UnallocatedMB = Deleting_->GiveBackMB;
  const std::string partition = "partition " + std::to_string(Deleting_->GiveToPartNum);
  GiveBackNote = "hibernest: " + std::to_string(Deleting_->GiveBackMB) + " MB after " + partition +
                 " of Disk " + std::to_string(Deleting_->DiskIndex) +
                 " stay unallocated: " + partition + " could not be extended (" +
                 Joined(StepErrors_, "; ") + "). To give them back, unmount " + partition +
                 " and extend it into the free space, or extend it at the next start, before "
                 "it is mounted.";
  Log().WriteLine(GiveBackNote);
}

void TMainForm::NoteSpaceLeftUnallocated() {
  UnallocatedMB = Deleting_->GiveBackMB;
  // A size of 0 MB, such as that of a partition smaller than 1 MB, leaves nothing worth a note.
  if (UnallocatedMB == 0) return;
  GiveBackNote = "hibernest: " + std::to_string(UnallocatedMB) +
                 " MB stay unallocated where partition " + std::to_string(Deleting_->PartNum) +
                 " of Disk " + std::to_string(Deleting_->DiskIndex) +
                 " was: " + Deleting_->LeftUnallocated +
                 ". To use them, create a partition there or extend one next to them.";
  Log().WriteLine(GiveBackNote);
}

// Picks out the error codes that end a workflow outright. Other failures may lead on to a
// fallback, for example from CreatePrimary to CreateLogical and then to a shrink, which must not
// happen after these.
bool TMainForm::NoFurtherStep() const {
  if (ErrorCode == InterpreterNotAsScanned) {
    Log().WriteLine(
        "The disk or partition is no longer the one scanned: nothing was changed, no further "
        "step");
    return true;
  }
  if (ErrorCode == kInterpreterNotStarted) {
    Log().WriteLine("Without the interpreter no step can run: no further step");
    return true;
  }
  // A disk that failed a write or a flush may fail the next one too: a shrink that moves data
  // on it could lose some, so nothing more is tried.
  if (ErrorCode == InterpreterWriteFailed) {
    Log().WriteLine("The disk failed a write: no further step");
    return true;
  }
  if (ErrorCode == InterpreterKernelNotTold) {
    Log().WriteLine(
        "The table was written, but the kernel keeps the old partitions until it reads the "
        "table again: no further step");
    return true;
  }
  return false;
}

// Only makes the step due; the next tick starts it. ExecuteStep changes at once, so wording that
// depends on the ended step has to be built before this call.
void TMainForm::NextStep(std::int32_t step) {
  ExecuteStep = step;
  Platform_.pause.SleepMs(kStepPause);
  ExecuteStatus = Ready;
}

// Gives the disk as it is now, while Disks keeps the state of the last scan. An unknown index and
// a failed read both give nullopt.
std::optional<DiskInfo> TMainForm::ReadChosenDisk() {
  if (!IsInventoryIndex(DiskIndex)) return std::nullopt;
  DiskInfo now;
  const std::int32_t diskNum = Disks[static_cast<std::size_t>(DiskIndex)].DiskNum;
  if (!TDisk::GetInstance(Platform_.disks).ReadDiskInfo(now, diskNum)) return std::nullopt;
  return now;
}

// Compares the disk with the snapshot taken just before the create step and accepts exactly one
// new entry. With partitions 1 and 2 before and 1, 2 and 3 after, it returns 3. If the create also
// renumbered an old partition, two entries look new and the result is none, so no type is written
// to a partition that may hold someone's data.
std::optional<std::int32_t> TMainForm::FindCreatedPartition() {
  const std::optional<DiskInfo> after = ReadChosenDisk();
  std::optional<std::int32_t> found;
  int newEntries = 0;
  if (after && LayoutBeforeCreate_) {
    for (std::int32_t j = 0; j < after->PartCount && j < kMaxPartitions; ++j) {
      const PartInfo& part = after->Partitions[static_cast<std::size_t>(j)];
      bool existed = false;
      for (std::int32_t k = 0; k < LayoutBeforeCreate_->PartCount && k < kMaxPartitions; ++k) {
        existed = existed ||
                  SameEntry(part, LayoutBeforeCreate_->Partitions[static_cast<std::size_t>(k)]);
      }
      if (!existed) {
        ++newEntries;
        found = part.PartNum;
        CreatedPartition_ = part;
      }
    }
  }
  if (newEntries == 1) {
    Log().WriteLine("CreatedPartNum=" + std::to_string(*found));
    return found;
  }
  // The loop stores each new entry as it meets it, so with two or more the last one must be
  // dropped again.
  CreatedPartition_.reset();
  Log().WriteLine("CreatedPartNum=none (" + std::to_string(newEntries) + " new entries)");
  return std::nullopt;
}

// Gives the words for a step under way and for the same step ended. The create steps return before
// Partitions is read, because PartIndex may then still equal PartCount, one past the last entry.
// For a shrink or an extend it must name a real entry.
std::pair<std::string, std::string> TMainForm::CreateStepWords() const {
  const std::string size = std::to_string(PartSizeInMB) + " MB";
  if (ExecuteStep == CreatePrimary || ExecuteStep == CreateLogical) {
    return {"creating the " + size + " hibernation partition",
            "created the " + size + " hibernation partition"};
  }
  const std::int32_t partNum = Disks[static_cast<std::size_t>(DiskIndex)]
                                   .Partitions[static_cast<std::size_t>(PartIndex)]
                                   .PartNum;
  if (ExecuteStep == Shrink) {
    const std::string how = " partition " + std::to_string(partNum) + " by " + size;
    return {"shrinking" + how, "shrank" + how};
  }
  return {GiveBackWords(partNum, ExtendSizeInMB, false),
          GiveBackWords(partNum, ExtendSizeInMB, true)};
}

// One row per line of the create table, in its order.
void TMainForm::CreateTimerTimer() {
  Log().WriteLine("CreateTimer->ExecuteStatus=" + std::to_string(ExecuteStatus));
  if (!StatusTimer.Enabled) StatusTimer.Enabled = true;

  if (ExecuteStatus == Ready) {
    // PartIndex falls below 0 when no partition is left to try shrinking, or is set so at the
    // start for an unknown disk.
    if (!IsInventoryIndex(DiskIndex) || PartIndex < 0) {
      CreateFinish();
      return;
    }
    const DiskInfo& d = Disks[static_cast<std::size_t>(DiskIndex)];
    NoteStepBegun(CreateStepWords().first);
    switch (ExecuteStep) {
      case CreatePrimary:
      case CreateLogical:
        NewPartNum = GetNewPartitionNumber(DiskIndex);
        // The snapshot must come before the create starts and is renewed for each attempt, so
        // after a shrink it shows the layout that FindCreatedPartition needs to compare with.
        LayoutBeforeCreate_ = ReadChosenDisk();
        CreateRapidStartPart(d.DiskNum, PartSizeInMB, ExecuteStep == CreatePrimary,
                             d.PartitionStyle);
        break;
      case Shrink:
        ShrinkPart(d.DiskNum, d.Partitions[static_cast<std::size_t>(PartIndex)].PartNum,
                   PartSizeInMB);
        break;
      case Extend:
        ExtendPart(d.DiskNum, d.Partitions[static_cast<std::size_t>(PartIndex)].PartNum,
                   ExtendSizeInMB);
        break;
      default:
        break;
    }
    // A script that could not even be started would be started again at every
    // tick: the workflow ends instead.
    if (ExecuteStatus == Ready) {
      Log().WriteLine("The step could not be started");
      CreateFinish();
    }
    return;
  }
  if (ExecuteStatus == Running) return;

  // Ended. A disk that a rescan no longer holds, or that is no longer the one
  // scanned, gets no further step; nor does anything when the interpreter is missing.
  if (!IsInventoryIndex(DiskIndex) || NoFurtherStep()) {
    CreateFinish();
    return;
  }
  const DiskInfo& d = Disks[static_cast<std::size_t>(DiskIndex)];
  switch (ExecuteStep) {
    case CreatePrimary:
      // Here success is judged by a rescan that finds a hibernation partition, not by ErrorCode.
      // The rescan comes after d was last used, since d refers into Disks.
      if (OlderSystem(PlatformCode)) {
        // Only a partition that this attempt created gets the type.
        std::optional<std::int32_t> created = FindCreatedPartition();
        if (created) SetRapidStartPartIdUseIo(d.DiskNum, *created);
        Platform_.pause.SleepMs(kStepPause);
        ScanDisks();
        FindRapidStartPart();
        if (RapidStartPartIndex >= 0) {
          CreateFinish();
        } else {
          NextStep(CreateLogical);
        }
      } else if (SettingTypeByScript_) {
        CreateFinish();  // the set-type script has ended, whatever its exit code
      } else if (ErrorCode == 0) {
        CreateFinish();
      } else if (ErrorCode ==
                 Platform_.scripts.Interpreter(ExePath, InterpreterStart::Direct).DeviceInUseCode) {
        // This exit code leaves open whether the partition was made, so the disk decides. One new
        // entry gets its type from a second script; otherwise the workflow ends without trying a
        // logical partition.
        const std::optional<std::int32_t> created = FindCreatedPartition();
        if (!created) {
          CreateFinish();
          return;
        }
        // ExecuteStep stays CreatePrimary while the second script runs. This flag sends its end to
        // the finish; without it, that script's exit code would be judged as the create's.
        SettingTypeByScript_ = true;
        // A set-type script that cannot start leaves ExecuteStatus at 2: the next tick finishes.
        SetRapidStartPartId(d.DiskNum, *created, d.PartitionStyle);
      } else {
        NextStep(CreateLogical);
      }
      break;
    case CreateLogical:
      // After both kinds of create have failed, the next move depends on the shrink: none allowed
      // ends the run, one already done is given back, and otherwise a partition is shrunk to make
      // room. So a run makes at most one successful shrink.
      if (ErrorCode == 0) {
        if (PartIdUseIo) {
          if (const auto created = FindCreatedPartition()) {
            SetRapidStartPartIdUseIo(d.DiskNum, *created);
          }
        }
        CreateFinish();
      } else if (!DiskPartResize) {
        CreateFinish();
      } else if (PartShrunk) {
        NextStep(Extend);
      } else {
        // PartIndex starts at PartCount, so the first decrement lands on the last entry. With 4
        // partitions the shrinks try indexes 3, 2, 1 and 0, and at -1 the next tick finishes.
        --PartIndex;
        NextStep(Shrink);
      }
      break;
    case Shrink:
      if (ErrorCode == 0) {
        // Written before NextStep, because CreateStepWords takes its wording from ExecuteStep.
        NoteStepEnded(CreateStepWords().second);
        PartShrunk = true;
        // PartIndex keeps naming the shrunk partition from here on, so a later Extend gives this
        // same amount back to the same one.
        ExtendSizeInMB = PartSizeInMB;
        NextStep(CreatePrimary);
      } else {
        // A failed shrink moves on to the partition before it, with the size unchanged.
        PartShrunk = false;
        --PartIndex;
        NextStep(Shrink);
      }
      break;
    case Extend:
    default:
      CreateFinish();
      break;
  }
}

// The timers stop before the pause and the rescan. The outcome rests on whether the rescan finds a
// hibernation partition, so a create whose last script reported an error can still count as done.
void TMainForm::CreateFinish() {
  EndChangeNote();
  CreateTimer.Enabled = false;
  StatusTimer.Enabled = false;
  SettingTypeByScript_ = false;
  Platform_.pause.SleepMs(kStepPause);
  ScanDisks();
  FindRapidStartPart();
  // A table the kernel was not told of is not done: the system still uses the old partitions.
  if (RapidStartDiskIndex >= 0 && ErrorCode != InterpreterKernelNotTold) {
    StatusText += ".....Done.";
    NeedRestart = true;
  } else {
    StatusText += ".....Failed.";
    SetFailureReasons("hibernest: no hibernation partition was found after the last step");
  }
  UpdateControls();
}

// One row per line of the delete table, in its order.
void TMainForm::DeleteTimerTimer() {
  Log().WriteLine("DeleteTimer->ExecuteStatus=" + std::to_string(ExecuteStatus));
  if (!StatusTimer.Enabled) StatusTimer.Enabled = true;

  if (ExecuteStatus == Ready) {
    if (ExecuteStep == Delete) {
      if (!IsInventoryIndex(RapidStartDiskIndex) || RapidStartPartIndex < 0) {
        DeleteFinish();
        return;
      }
      const DiskInfo& r = Disks[static_cast<std::size_t>(RapidStartDiskIndex)];
      const PartInfo& e = r.Partitions[static_cast<std::size_t>(RapidStartPartIndex)];
      // Recorded before the delete, since afterwards the entry can be recognised only by the
      // offset kept here.
      Deleting_ = DeleteTarget{RapidStartDiskIndex, r.DiskNum, e.PartNum, e.PartOffset};
      if (OlderSystem(PlatformCode)) {
        // The direct edit runs within this call and starts no script, so the status is set to
        // Ended by hand and the next tick finishes. A size of 0 rules out a give-back.
        ExtendSizeInMB = 0;
        DeletePartitionUseIo(r.DiskNum, e.PartNum);
        ExecuteStatus = Ended;
        return;
      }
      // Whole megabytes only: 8589934592 bytes give 8192, and a remainder under 1 MB is dropped.
      ExtendSizeInMB =
          static_cast<std::uint32_t>(static_cast<std::uint64_t>(e.PartLen) / kBytesPerMB);
      Deleting_->GiveBackMB = ExtendSizeInMB;
      std::string whyNone;
      std::optional<ChangeNote::GiveBack> giveBack;
      // The receiver is settled before the delete starts and goes into the note with its offset
      // and the size, which is what FinishDelete needs if the run is cut off.
      if (const std::int32_t giveTo = PartIndexToGiveBackTo(whyNone); giveTo >= 0) {
        const PartInfo& g = r.Partitions[static_cast<std::size_t>(giveTo)];
        giveBack = ChangeNote::GiveBack{g.PartNum, g.PartOffset, ExtendSizeInMB};
      }
      NoteStepBegun("deleting partition " + std::to_string(e.PartNum), giveBack);
      DeleteRapidStartPart(r.DiskNum, e.PartNum, r.PartitionStyle);
      if (ExecuteStatus == Ready) Deleting_->DeleteFailed = true;
    } else if (ExecuteStep == Extend && Deleting_ && Deleting_->GiveToPartNum > 0 &&
               ExtendSizeInMB > 0) {
      NoteStepBegun(GiveBackWords(Deleting_->GiveToPartNum, ExtendSizeInMB, false));
      ExtendPart(Deleting_->DiskNum, Deleting_->GiveToPartNum, ExtendSizeInMB);
      // Cleared so that the same space cannot be extended into twice; the messages take their
      // figure from Deleting_->GiveBackMB.
      ExtendSizeInMB = 0;
      if (ExecuteStatus == Ready) Deleting_->GiveBackFailed = true;
    }
    // Nothing started (an extend of 0 MB, or a script that could not start): the end.
    if (ExecuteStatus == Ready) DeleteFinish();
    return;
  }
  if (ExecuteStatus == Running) return;

  // Ended.
  std::string whyNone;
  // Works on the indexes from before the delete. This method does not rescan, so the deleted entry
  // still has its place in Disks and its neighbour can be found.
  const std::int32_t giveTo = PartIndexToGiveBackTo(whyNone);
  if (ExecuteStep != Delete) {
    // The extend step's end: the space went back, or it stays unallocated.
    SpaceGivenBack = ErrorCode == 0;
    if (Deleting_) Deleting_->GiveBackFailed = ErrorCode != 0;
    DeleteFinish();
  } else if (OlderSystem(PlatformCode)) {
    DeleteFinish();
  } else if (NoFurtherStep() || ErrorCode != 0) {
    if (Deleting_) Deleting_->DeleteFailed = true;
    DeleteFinish();
  } else if (Deleting_ && DeleteTargetRemains()) {
    // The interpreter said it deleted, yet the partition stands: nothing to give back.
    Deleting_->DeleteFailed = true;
    const std::string stays = "hibernest: partition " + std::to_string(Deleting_->PartNum) +
                              " of Disk " + std::to_string(Deleting_->DiskIndex) +
                              " is still there after the delete step";
    Log().WriteLine(stays);
    StepFailed({stays});
    DeleteFinish();
  } else if (giveTo < 0) {
    if (Deleting_) Deleting_->LeftUnallocated = whyNone;
    DeleteFinish();
  } else {
    const PartInfo& to = Disks[static_cast<std::size_t>(RapidStartDiskIndex)]
                             .Partitions[static_cast<std::size_t>(giveTo)];
    // The Extend tick starts a script only when this number is above 0; otherwise it goes straight
    // to the finish.
    Deleting_->GiveToPartNum = to.PartNum;
    NoteStepEnded("deleted partition " + std::to_string(Deleting_->PartNum),
                  "To finish it, extend partition " + std::to_string(to.PartNum) + " into the " +
                      std::to_string(ExtendSizeInMB) + " MB of free space after it.");
    NextStep(Extend);
  }
}

// Chooses the entry just before the hibernation partition: index 3 gives 2. Index 1 gives 0 on an
// MBR disk but -1 on a GPT disk, and index 0 gives -1. With -1, whyNone holds the reason that
// later goes into the note on unallocated space; otherwise it is left untouched.
std::int32_t TMainForm::PartIndexToGiveBackTo(std::string& whyNone) const {
  if (!IsInventoryIndex(RapidStartDiskIndex) || RapidStartPartIndex < 0) {
    whyNone = "there is no hibernation partition";
    return -1;
  }
  if (RapidStartPartIndex == 0) {
    whyNone = "no partition lies before it to take them";
    return -1;
  }
  if (RapidStartPartIndex == 1 &&
      Disks[static_cast<std::size_t>(RapidStartDiskIndex)].PartitionStyle == PartitionStyleGpt) {
    whyNone =
        "on a GPT disk the space of the second entry goes to no partition, since the first is "
        "mostly the EFI system partition, which keeps its size";
    return -1;
  }
  return RapidStartPartIndex - 1;
}

// Three endings: the partition still stands, which is a failure; a resumed give-back failed, which
// is one too; or the delete is done. In the last case space that could not be given back only adds
// a note.
void TMainForm::DeleteFinish() {
  // A give-back alone that failed is the whole run failed: its note stays for the next start.
  const bool giveBackAloneFailed = Deleting_ && Deleting_->GiveBackAlone && !SpaceGivenBack;
  if (giveBackAloneFailed) {
    ChangeNote_.reset();
  } else {
    EndChangeNote();
  }
  DeleteTimer.Enabled = false;
  StatusTimer.Enabled = false;
  Platform_.pause.SleepMs(kStepPause);
  ScanDisks();
  FindRapidStartPart();
  // A delete that did not delete is a failure: no give-back, no restart.
  if (Deleting_ && (Deleting_->DeleteFailed || DeleteTargetRemains())) {
    StatusText += ".....Failed.";
    SpaceGivenBack = false;
    SetFailureReasons("hibernest: the hibernation partition is still there after the delete");
  } else if (giveBackAloneFailed) {
    StatusText += ".....Failed.";
    NoteSpaceNotGivenBack();
    // Has to follow NoteSpaceNotGivenBack, which builds the text used here.
    FailureReasons = {GiveBackNote};
  } else {
    StatusText += ".....Done.";
    if (Deleting_ && Deleting_->GiveBackFailed) NoteSpaceNotGivenBack();
    if (Deleting_ && !Deleting_->LeftUnallocated.empty()) NoteSpaceLeftUnallocated();
  }
  UpdateControls();
}

// StatusTick runs from 0 to 4 and sets how many spaces precede the dots, so they drift right and
// jump back at the fifth tick.
void TMainForm::StatusTimerTimer() {
  StatusLabel.Caption = StatusPrefix + ", " + StatusText +
                        std::string(static_cast<std::size_t>(StatusTick), ' ') + ".....";
  ++StatusTick;
  if (StatusTick >= 5) StatusTick = 0;
}

// Finds the lowest number not in use. Entries need not be in order, so each match restarts the
// search: 3, 1, 2 gives 4, and 1, 2, 4 gives 3. An unknown disk gives 1. On a GPT disk a result of
// 1 becomes 2, except on the older systems.
std::int32_t TMainForm::GetNewPartitionNumber(std::int32_t diskIndex) {
  Log().Write("GetNewPartitionNumber", LogHeading, true);
  Log().WriteLine("DiskIndex=" + std::to_string(diskIndex));
  std::int32_t candidate = 1;
  const bool known = IsInventoryIndex(diskIndex);
  if (known) {
    const DiskInfo& disk = Disks[static_cast<std::size_t>(diskIndex)];
    for (std::int32_t j = 0; j < disk.PartCount && j < kMaxPartitions; ++j) {
      if (disk.Partitions[static_cast<std::size_t>(j)].PartNum == candidate) {
        ++candidate;
        j = -1;  // start again from the first entry
      }
    }
    if (!OlderSystem(PlatformCode) && disk.PartitionStyle == PartitionStyleGpt && candidate == 1) {
      candidate = 2;
    }
  }
  Log().WriteLine("NewPartNum=" + std::to_string(candidate));
  return candidate;
}

}  // namespace hibernest
