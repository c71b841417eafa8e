#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/ChangeNote.h"
#include "app/Controls.h"
#include "disk/DiskInfo.h"
#include "disk/DriveOptions.h"
#include "disk/ScannedDisk.h"
#include "platform/DriveKinds.h"
#include "platform/Platform.h"

namespace hibernest {

class TExecuteProgram;

// True when `part` is a hibernation partition of a disk of partition style `style`.
bool IsRapidStartPartition(std::int32_t style, const PartInfo& part);

// The script file's name in the private folder.
inline constexpr const char* kScriptFileName = "DPINPUT.TXT";

// The main window as a plain model: all state of the window and its event
// handlers. A view renders it and feeds it the user's clicks and the timers.
class TMainForm {
 public:
  explicit TMainForm(Platform& platform);
  // Detaches a run still in progress, as closing does.
  ~TMainForm();

  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  void FormCreate();
  // The window is shown for the first time: preselects the size from the
  // installed memory and draws the disk strip (StartUp.cpp).
  void FormShow();
  // Releases the shared system objects, once, when the window goes away.
  void FormDestroy();
  // While the disks cannot be reached (an administrator refused the rights):
  // asks whether to ask for them again, and on yes asks; once they are there,
  // reads the memory and the disks as the start does and shows them (StartUp.cpp).
  void AskForDiskRights();
  // Closing is never refused, also not while a workflow runs. A script run in
  // progress is detached: it touches the window no more, and its end is not
  // reported; the program waits for the child before it exits.
  void FormClose();

  // Disk inventory (Inventory.cpp).
  // Rebuilds Disks and DiskCount from the fixed disks, drive numbers 0 to 63,
  // and writes the inventory to the log. A fixed disk whose layout cannot be
  // read is left out, with a log line that says so. Always true.
  bool ScanDisks();
  // Finds the first hibernation partition in inventory order and sets
  // RapidStartDiskIndex and RapidStartPartIndex (both -1 when there is none).
  bool FindRapidStartPart();
  // The inventory and the hibernation partition's place, line by line as the log writes them.
  std::string InventoryText() const;
  // The product name and the size in bytes (0 when unknown) of each inventory record.
  void ListInventoryDetails(std::vector<std::string>& products, std::vector<std::int64_t>& sizes);

  // What the last workflow has to say beside its status line (Workflows.cpp). Emptied when a
  // workflow starts. After ".....Failed.": why, one line each (the interpreter's own error
  // lines of the workflow's runs, or Hibernest's own reason), never empty.
  std::vector<std::string> FailureReasons;
  // After a delete that removed the partition: whether its space went back to the partition
  // before it, and when it did not (refused, or by design: the first entry, a GPT disk's
  // second), how many MB stay unallocated where, why, and what to do.
  bool SpaceGivenBack = false;
  std::uint32_t UnallocatedMB = 0;
  std::string GiveBackNote;

  // A change that an earlier run began on a disk of the inventory and never ended (a power
  // cut, or the program ended in the middle of it), as the start tells it: the change, how far
  // it got, and the way out; empty when there is none. Emptied when a workflow starts
  // (ChangeNotes.cpp).
  std::string InterruptedChange;
  // What the start says of each inventory disk whose two partition table copies stand apart
  // (DiskInfo::TableDamage): the disk, how they stand, which copy it reads as, and that the
  // next Create or Delete on it writes both again; one text per such disk.
  std::vector<std::string> TableDamageNews() const;
  // InterruptedChange and TableDamageNews in one text, a paragraph each; empty when neither.
  std::string StartNews() const;
  // Tells StartNews in one message, when there is any: the window, once it is shown. A delete
  // that the start can finish (CanFinishDelete) is a question instead: Yes runs FinishDelete,
  // No leaves the disk as it is and says how to finish it later.
  void TellStartNews();
  // A delete that an earlier run cut off after its delete step can be finished now: its note
  // names the partition to give the space back to, the disk has no hibernation partition, and
  // that partition still lies where it did with at least those MB free directly after it.
  bool CanFinishDelete() const { return DeleteToFinish_.has_value(); }

  // The disk strip and the refresh (DiskMapView.cpp).
  // Fills the three disk slots from FirstShownDisk on, shows the scroll
  // arrows that can move the strip, then refreshes.
  void ShowDisks();
  // Raises the frame of the slot that shows `diskIndex`; none when no slot does.
  void DiskPanelCtrl(std::int32_t diskIndex);
  // Selects the smallest size whose Tag is at most 100 MB below `sizeInMB`, else the last.
  void SelectPartSizeItem(std::uint32_t sizeInMB);
  // The size of the size list's chosen entry in MB; 0 when none is chosen.
  std::uint32_t ChosenSizeInMB() const;
  // The user chose another size: the note beside the list follows it.
  void PartSizeComboBoxChange();
  // A click on one of the three disk pictures chooses the disk it shows.
  void Disk0ImageClick(TImage& sender);
  void LeftButtonClick();
  void RightButtonClick();
  // Rebuilds the status line, the notes and the enabled states from the
  // fields, holds the choice on an existing hibernation partition and asks
  // the restart question while NeedRestart is set.
  void UpdateControls();
  // True while CreateTimer or DeleteTimer is enabled.
  bool WorkflowRunning() const;
  // True when `diskIndex` names a record of the inventory.
  bool IsInventoryIndex(std::int32_t diskIndex) const;

  // Keyboard and screen readers (KeyboardAccess.cpp). Both views take the focus
  // order, the strip's keys and what a screen reader reads from here.
  enum class TStripKey { Previous, Next, First, Last };
  // A key on the disk strip chooses the previous, next, first or last disk and
  // scrolls the strip so that the choice shows. Nothing changes while a
  // workflow runs or an existing hibernation partition holds the choice.
  void DiskStripKey(TStripKey key);
  // The picture that is the strip's one stop of the focus order: the chosen
  // disk's, or the first one shown when the arrows scrolled the choice away;
  // null when no disk shows.
  TImage* DiskStripStop();
  // The controls that take the keyboard focus now, in Tab order: the strip,
  // the scroll arrows shown, the size list, Create or Delete, the help text.
  // A hidden or disabled control is left out.
  std::vector<TControl*> FocusOrder();
  // Role, name and state of `control` for a screen reader.
  TAccessible AccessibleOf(const TControl& control);

  // Script execution (ScriptExecution.cpp).
  // Logs and saves ScriptLines to ScriptPath, starts the interpreter on it in
  // the background and empties ScriptLines. When the script cannot be saved
  // the reason is logged and nothing is started (ExecuteStatus stays 0).
  void CallDiskPart();
  // Starts one background run of `commandLine`; ExecuteStatus becomes 1.
  void RunDiskPart(const std::string& commandLine);
  // The end of a run, on the user-interface thread: ExecuteStatus becomes 2
  // and the exit code is logged.
  void DiskPartTerminated(TExecuteProgram& sender);
  // Output of a run as it comes, on the user-interface thread: each whole line
  // goes to the log at once, and a progress line to OnProgress as well.
  void DiskPartSaid(std::string_view piece);
  // The command line that runs the script at ScriptPath on this system; nothing
  // when a program's path cannot be written on a command line.
  std::optional<std::string> DiskPartCommandLine();

  // Partitioning scripts and direct edits (PartitionScripts.cpp). None judges
  // success: a script shows in ErrorCode, a direct edit in the next scan.
  void CreateRapidStartPart(std::int32_t diskNum, std::uint32_t sizeInMB, bool primary,
                            std::int32_t partitionStyle);
  void DeleteRapidStartPart(std::int32_t diskNum, std::int32_t partNum,
                            std::int32_t partitionStyle);
  // Makes the partition `sizeInMB` smaller, the freed space behind it.
  void ShrinkPart(std::int32_t diskNum, std::int32_t partNum, std::uint32_t sizeInMB);
  // Grows the partition by `sizeInMB`, or into all following free space when 0.
  void ExtendPart(std::int32_t diskNum, std::int32_t partNum, std::uint32_t sizeInMB);
  void SetRapidStartPartId(std::int32_t diskNum, std::int32_t partNum, std::int32_t partitionStyle);
  // Direct edits on every inventory record of drive `diskNum`; none when no record has it.
  void SetRapidStartPartIdUseIo(std::int32_t diskNum, std::int32_t partNum);
  void DeletePartitionUseIo(std::int32_t diskNum, std::int32_t partNum);

  // The create and delete workflows (Workflows.cpp).
  void CreateButtonClick();
  void DeleteButtonClick();
  // Runs the delete workflow's give-back step alone for the delete that CanFinishDelete
  // found, after a rescan judges the disk again; the note of the cut-off delete goes at its
  // end, and stays when the space could not be given back.
  void FinishDelete();
  // One tick of each workflow's state machine.
  void CreateTimerTimer();
  void DeleteTimerTimer();
  // One frame of the dots in the status line.
  void StatusTimerTimer();
  // The smallest partition number not in use on the disk at inventory index
  // `diskIndex` (2 instead of 1 on GPT disks of the newer systems).
  std::int32_t GetNewPartitionNumber(std::int32_t diskIndex);

  // The window's state; the name of each field is the name the log uses.
  bool DebugMode = false;
  bool DiskPartResize = false;  // PlatformCode is not 1, 2 or 3
  bool PartIdUseIo = false;     // PlatformCode is 1, 2 or 3
  bool NeedRestart = false;
  std::string ExePath;
  std::string TempDir;
  std::string ScriptPath;  // DPINPUT.TXT in a folder under TempDir that only the user may enter
  // Why the disks cannot be reached; empty when they can. The status line then
  // asks for administrator rights instead of saying that there is no disk.
  std::string AccessRefusal;
  // The inventory: the first DiskCount records. A record is made when the
  // inventory first needs it (the machine has few disks and a record is large)
  // and kept from scan to scan like a slot of a fixed array.
  std::vector<DiskInfo> Disks;
  std::int32_t DiskCount = 0;
  std::int32_t DiskIndex = 0;
  std::int32_t PartIndex = -1;
  std::int32_t NewPartNum = 0;
  std::int32_t RapidStartDiskIndex = -1;
  std::int32_t RapidStartPartIndex = -1;
  std::uint32_t ExtendSizeInMB = 0;
  bool PartShrunk = false;
  std::int32_t FirstShownDisk = 0;
  std::string StatusText;
  std::int32_t StatusTick = 0;
  std::int32_t ExecuteStatus = 0;
  std::int32_t ExecuteStep = 0;
  std::uint32_t PhysicalMemorySize = 0;
  // Why PhysicalMemorySize is 0: the memory could not be read, or no module counts.
  std::string MemoryUnknownReason;
  std::uint32_t PartSizeInMB = 0;
  std::uint32_t ErrorCode = 0;
  std::vector<std::string> ScriptLines;
  std::string StatusPrefix;
  // The system's classification: 2 and 3 run the interpreter through the launcher.
  std::int32_t PlatformCode = -1;
  // The drives Hibernest was given (--disk, --removable-disk), in order; empty:
  // the machine's own disks. The interpreter is given the same list, so its
  // "select disk N" is the drive that DiskNum N names here.
  std::vector<ListedDrive> ListedDrives;

  // The window and its controls; their start values are the form resource
  // (MainFormResource.cpp). Every child lists its parent first.
  TFormFrame Frame;
  TImage MainImage;
  TImage Image1;
  TPanel Panel1;
  TPanel TopPanel;
  TSmoothLabel StatusLabel;
  TLabel NoteLabel;
  TPanel DiskPanel;
  TPanel LeftPanel;
  TGlassButton LeftButton;
  TPanel Disk0Panel, Disk1Panel, Disk2Panel;
  TSmoothLabel Disk0Label, Disk1Label, Disk2Label;
  TPanel SubDisk0Panel, SubDisk1Panel, SubDisk2Panel;
  TImage Disk0Image, Disk1Image, Disk2Image;
  // The controls of the three disk places, from left to right.
  struct TDiskSlot {
    TPanel& Panel;
    TSmoothLabel& Label;
    TPanel& Frame;  // around the picture
    TImage& Image;
  };
  std::array<TDiskSlot, 3> DiskSlots() {
    return {{{Disk0Panel, Disk0Label, SubDisk0Panel, Disk0Image},
             {Disk1Panel, Disk1Label, SubDisk1Panel, Disk1Image},
             {Disk2Panel, Disk2Label, SubDisk2Panel, Disk2Image}}};
  }
  TPanel RightPanel;
  TGlassButton RightButton;
  TPanel PartSizePanel;
  TSmoothLabel AdvSmoothLabel1;
  TSmoothComboBox PartSizeComboBox;
  // Beside the size list while the chosen size is below the installed memory.
  TLabel SizeNoteLabel;
  TGlassButton CreateButton;
  TGlassButton DeleteButton;
  TSmoothListBox DescriptionListBox;
  // Receives the interpreter's output; never shown.
  TRichEdit ConsoleRichEdit;
  TTimer CreateTimer, DeleteTimer, StatusTimer;

  // Called when the refresh has brought the controls up to date, before it
  // asks the restart question, so a view can show them behind the question.
  std::function<void()> OnRefresh;
  // Called with each progress line of a running step as it comes (what runs,
  // how far it got), so the command line can show it.
  std::function<void(const std::string& line)> OnProgress;

 private:
  // Sets every control to its form resource value and wires the events.
  void LoadFormResource();
  // The rest of the construction: installed memory, system flags, first inventory.
  void ContinueConstruction();
  // What the start reads through the disk ports: the script folder, the
  // installed memory, the first inventory.
  void ReadThroughDiskPorts();
  // The three disk slots, left to right.
  struct DiskSlot {
    TSmoothLabel& Label;
    TPanel& Frame;
    TImage& Image;
  };
  std::array<DiskSlot, 3> Slots();
  // Size and kind of a drive, as far as the system tells them.
  struct DriveFacts {
    std::optional<std::int64_t> Bytes;
    StorageKind Kind = StorageKind::Unknown;
  };
  DriveFacts FactsOf(std::int32_t driveNumber);

  // Workflow helpers (Workflows.cpp).
  void CreateFinish();
  void DeleteFinish();
  // Empties what the last workflow said; the start of every workflow.
  void ForgetOutcome();
  // The start of a delete, and of the finish of one cut off: the status, a fresh inventory.
  void BeginDeleting();
  // Ends a workflow on a read-only disk before any step: ".....Failed." and the reason. False,
  // doing nothing, when the disk at `diskIndex` takes writes.
  bool RefuseReadOnlyDisk(std::int32_t diskIndex);
  // The reasons of a failed workflow: its runs' error lines, else `otherwise`.
  void SetFailureReasons(const std::string& otherwise);
  // True when the partition that the delete workflow removes still stands, typed, on its disk.
  bool DeleteTargetRemains();
  // Says in the log and GiveBackNote that the space did not go back, and why.
  void NoteSpaceNotGivenBack();
  // The same for space that by design goes back to no partition.
  void NoteSpaceLeftUnallocated();
  // ExecuteStep := step, the pause, then ExecuteStatus := 0.
  void NextStep(std::int32_t step);
  // Reads the chosen disk's layout as it stands now; nothing when it cannot be read.
  std::optional<DiskInfo> ReadChosenDisk();
  // The number of the one partition that the last create attempt added to the
  // chosen disk; nothing when there is none or more than one.
  std::optional<std::int32_t> FindCreatedPartition();

  // The note of the change in progress (ChangeNotes.cpp): read at the start; begun with a
  // workflow, written before and after each of its steps, removed at its end. A note that
  // cannot be written is said in the log; the change goes on.
  void FindInterruptedChange();
  // A delete cut off before its give-back, as the start found it, when it can be finished.
  struct DeleteToFinish {
    std::int32_t DiskIndex = -1;
    ChangeNote Note;
  };
  std::optional<DeleteToFinish> DeleteToFinish_;
  // The inventory index of the disk `note` was written for, or -1 when it is not here: the disk
  // at the note's path, or else the one disk with the table and size the change saw.
  std::int32_t NotedDisk(const ChangeNote& note);
  // Why the inventory disk `diskIndex` is not the disk `note` was written for: another table or
  // size than the change saw. Empty when it is, or when the note holds no disk seen.
  std::string WhyAnotherDisk(std::int32_t diskIndex, const ChangeNote& note) const;
  // Why the give-back of `note`, a note of the inventory disk `diskIndex`, cannot be finished
  // now; empty when it can.
  std::string WhyDeleteCannotFinish(std::int32_t diskIndex, const ChangeNote& note);
  // Whether the inventory disk at `diskIndex` holds a hibernation partition.
  bool HoldsRapidStartPartition(std::int32_t diskIndex) const;
  // The window's question whether to finish DeleteToFinish_, and what follows the answer.
  void AskToFinishDelete();
  void BeginChangeNote(std::int32_t diskIndex, std::string change, std::string what,
                       std::string wayOut);
  // `giveBack`: where the space of a delete goes once its step has ended, noted before the
  // step, so that a cut right after its table write can still be finished.
  void NoteStepBegun(std::string doing, std::optional<ChangeNote::GiveBack> giveBack = {});
  void NoteStepEnded(std::string done, std::string wayOut = {});
  // The index of the partition that takes the space of the hibernation partition at
  // RapidStartPartIndex, or why none does.
  std::int32_t PartIndexToGiveBackTo(std::string& whyNone) const;
  void EndChangeNote();
  void KeepChangeNote();
  // The create step about to run, in words: while it runs, and once it has ended
  // (Workflows.cpp). On an inventory disk and partition only.
  std::pair<std::string, std::string> CreateStepWords() const;
  std::optional<ChangeNote> ChangeNote_;

  // The chosen disk's layout before the current create attempt.
  std::optional<DiskInfo> LayoutBeforeCreate_;
  // The set-type script after an "in use" create runs; its end finishes the workflow.
  bool SettingTypeByScript_ = false;
  // The current run's last line, until its end comes.
  std::string RunOutputLine_;
  // The current run's whole lines, and how the interpreter marks its error lines.
  std::vector<std::string> RunLines_;
  std::string RunErrorLinePrefix_;
  // Why the last step failed, and why every failed step of this workflow did, in order: the
  // interpreter's error lines, or what kept the step from running.
  std::vector<std::string> StepErrors_;
  std::vector<std::string> WorkflowErrors_;
  // Records why a step failed, for the step and the workflow.
  void StepFailed(std::vector<std::string> why);
  // The partition the delete workflow removes, and where its space is to go.
  struct DeleteTarget {
    std::int32_t DiskIndex = -1;
    std::int32_t DiskNum = 0;
    std::int32_t PartNum = 0;
    std::int64_t PartOffset = 0;
    std::int32_t GiveToPartNum = 0;  // 0: the space goes to no partition
    std::uint32_t GiveBackMB = 0;
    bool DeleteFailed = false;
    bool GiveBackFailed = false;
    // The delete step ended in an earlier run that was cut off: this one only gives back.
    bool GiveBackAlone = false;
    std::string LeftUnallocated{};  // why the space goes to no partition, when it does by design
  };
  std::optional<DeleteTarget> Deleting_;
  // The partition that the last create attempt added, as read after it.
  std::optional<PartInfo> CreatedPartition_;

  // What each inventory record's drive was when it was scanned.
  std::array<std::optional<ScannedDisk>, kMaxDisks> ScannedDisks_{};
  // What the next script's run checks first: the disk and partition it names
  // are still the ones Hibernest saw (PartitionScripts.cpp).
  std::optional<ScannedDisk> ScriptDisk_;
  std::optional<ScannedPartition> ScriptPartition_;
  // Sets ScriptDisk_ and ScriptPartition_ for a script on drive `diskNum` and,
  // when given, its partition `partNum`, from the latest scan (or, for the
  // partition a create just added, from the read that found it).
  void PinScriptTarget(std::int32_t diskNum, std::optional<std::int32_t> partNum);
  // The interpreter's arguments for the checks PinScriptTarget set.
  std::vector<std::string> ScriptCheckArguments() const;
  // True, with a log line, when no further step may follow the last script:
  // it was refused because its disk or partition is no longer the one
  // scanned, its interpreter could not be started, or the kernel could not be
  // told of the table it wrote.
  bool NoFurtherStep() const;

  Platform& Platform_;
};

}  // namespace hibernest
