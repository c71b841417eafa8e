// The disk strip, the size list, the scroll arrows and the refresh of the
// whole window.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "app/MainForm.h"
#include "app/ReadinessCheck.h"
#include "diag/DebugConsole.h"
#include "disk/Disk.h"
#include "platform/DiskDevices.h"
#include "platform/DriveKinds.h"
#include "platform/Prompt.h"
#include "system/PowerMan.h"

namespace hibernest {
namespace {

// The Tag of a slot label that shows no disk.
constexpr std::int32_t kEmptySlot = 999;
constexpr std::uint64_t kBytesPerMB = 1048576;

constexpr const char* kRestartTitle = "Reboot";
constexpr const char* kRestartQuestion =
    "You need to restart the system, Would you like to restart now?";
constexpr const char* kNoDiskText = "No fixed disk was found";
// Short enough for the status line; the question to ask again says the whole of it.
constexpr const char* kNoRightsText = "Administrator rights are needed for the disks";

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

constexpr double kBytesPerGB = 1024.0 * 1024.0 * 1024.0;

// The hint's second line: "238.5 GB, solid-state drive", in units of 1024 MB
// like the size list; empty when nothing is known.
std::string HintSummary(std::optional<std::int64_t> bytes, StorageKind kind) {
  std::string summary;
  if (bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(*bytes) / kBytesPerGB);
    summary = text;
  }
  const char* name = kind == StorageKind::SolidState ? "solid-state drive"
                     : kind == StorageKind::Rotating ? "hard disk drive"
                                                     : nullptr;
  if (name != nullptr) summary += (summary.empty() ? "" : ", ") + std::string(name);
  return summary;
}

// What a screen reader says for a disk picture: "Disk1, 465 GB, solid-state",
// whole gigabytes, as short as a spoken name should be.
std::string SpokenSummary(const std::string& caption, std::optional<std::int64_t> bytes,
                          StorageKind kind) {
  std::string name = caption;
  if (bytes) name += ", " + std::to_string(static_cast<std::int64_t>(*bytes / kBytesPerGB)) + " GB";
  if (kind == StorageKind::SolidState) name += ", solid-state";
  if (kind == StorageKind::Rotating) name += ", hard disk";
  return name;
}

}  // namespace

std::array<TMainForm::DiskSlot, 3> TMainForm::Slots() {
  return {{{Disk0Label, SubDisk0Panel, Disk0Image},
           {Disk1Label, SubDisk1Panel, Disk1Image},
           {Disk2Label, SubDisk2Panel, Disk2Image}}};
}

bool TMainForm::WorkflowRunning() const { return CreateTimer.Enabled || DeleteTimer.Enabled; }

bool TMainForm::IsInventoryIndex(std::int32_t diskIndex) const {
  return diskIndex >= 0 && diskIndex < DiskCount;
}

TMainForm::DriveFacts TMainForm::FactsOf(std::int32_t driveNumber) {
  const std::string path = Platform_.disks.DrivePath(driveNumber);
  const std::optional<DiskGeometry> geometry =
      TDisk::GetInstance(Platform_.disks).QueryGeometry(path);
  DriveFacts facts;
  if (geometry) facts.Bytes = geometry->DiskSize;
  facts.Kind = Platform_.driveKinds.KindOf(path);
  return facts;
}

void TMainForm::ShowDisks() {
  for (DiskSlot& slot : Slots()) {
    slot.Image.Visible = false;
    slot.Label.Visible = false;
    slot.Label.Tag = kEmptySlot;
  }
  TDisk& disk = TDisk::GetInstance(Platform_.disks);
  auto slots = Slots();
  std::size_t s = 0;
  for (std::int32_t k = 0; k < DiskCount; ++k) {
    if (k < FirstShownDisk) continue;
    if (s < slots.size()) {
      DiskSlot& slot = slots[s];
      const std::int32_t driveNumber = Disks[static_cast<std::size_t>(k)].DiskNum;
      slot.Image.Hint = "Disk " + std::to_string(k) + ": " + disk.GetProductId(driveNumber);
      const DriveFacts facts = FactsOf(driveNumber);
      const std::string summary = HintSummary(facts.Bytes, facts.Kind);
      if (!summary.empty()) slot.Image.Hint += "\n" + summary;
      slot.Image.Visible = true;
      slot.Label.Caption = "Disk" + std::to_string(k);
      slot.Image.SpokenName = SpokenSummary(slot.Label.Caption, facts.Bytes, facts.Kind);
      slot.Label.Tag = k;
      slot.Label.Visible = true;
    }
    ++s;
  }
  LeftButton.Visible = FirstShownDisk > 0;
  RightButton.Visible = FirstShownDisk < DiskCount - 3;
  UpdateControls();
}

void TMainForm::DiskPanelCtrl(std::int32_t diskIndex) {
  TDebugConsole& log = TDebugConsole::GetInstance(false);
  log.Write("DiskPanelCtrl", LogHeading, true);
  log.WriteLine("DiskIndex=" + std::to_string(diskIndex));
  auto slots = Slots();
  for (DiskSlot& slot : slots) {
    slot.Frame.BevelOuter = TBevel::None;
    slot.Label.GradientTop = clMedGray;
    slot.Label.GradientBottom = clGray;
  }
  std::int32_t position = -1;
  for (std::int32_t s = 0; s < static_cast<std::int32_t>(slots.size()); ++s) {
    if (slots[static_cast<std::size_t>(s)].Label.Tag == diskIndex) {
      position = s;
      break;
    }
  }
  log.WriteLine("PosIndex=" + std::to_string(position));
  if (position >= 0) {
    DiskSlot& chosen = slots[static_cast<std::size_t>(position)];
    chosen.Frame.BevelOuter = TBevel::Raised;
    chosen.Label.GradientTop = clGray;
    chosen.Label.GradientBottom = clBlack;
  }
}

void TMainForm::SelectPartSizeItem(std::uint32_t sizeInMB) {
  auto& items = PartSizeComboBox.Items;
  PartSizeComboBox.ItemIndex = static_cast<std::int32_t>(items.size()) - 1;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (static_cast<std::uint32_t>(items[i].Tag) + 100u >= sizeInMB) {
      PartSizeComboBox.ItemIndex = static_cast<std::int32_t>(i);
      break;
    }
  }
}

std::uint32_t TMainForm::ChosenSizeInMB() const {
  const auto item = static_cast<std::size_t>(PartSizeComboBox.ItemIndex);
  return item < PartSizeComboBox.Items.size()
             ? static_cast<std::uint32_t>(PartSizeComboBox.Items[item].Tag)
             : 0;
}

void TMainForm::PartSizeComboBoxChange() { UpdateControls(); }

void TMainForm::Disk0ImageClick(TImage& sender) {
  if (WorkflowRunning() || RapidStartDiskIndex >= 0) return;
  StatusText.clear();
  auto slots = Slots();
  const auto slot = static_cast<std::size_t>(sender.Tag);
  if (slot >= slots.size()) return;
  DiskIndex = slots[slot].Label.Tag;
  DiskPanelCtrl(DiskIndex);
  UpdateControls();
}

void TMainForm::LeftButtonClick() {
  if (WorkflowRunning() || FirstShownDisk <= 0) return;
  --FirstShownDisk;
  ShowDisks();
  DiskPanelCtrl(DiskIndex);
}

void TMainForm::RightButtonClick() {
  if (WorkflowRunning() || FirstShownDisk >= DiskCount) return;
  ++FirstShownDisk;
  ShowDisks();
  DiskPanelCtrl(DiskIndex);
}

void TMainForm::UpdateControls() {
  // 1. The status line names the chosen disk, when there is one.
  if (IsInventoryIndex(DiskIndex)) {
    const std::int32_t driveNumber = Disks[static_cast<std::size_t>(DiskIndex)].DiskNum;
    StatusPrefix = "Disk " + std::to_string(DiskIndex) + ": " +
                   TDisk::GetInstance(Platform_.disks).GetProductId(driveNumber);
    StatusLabel.Caption = StatusText.empty() ? StatusPrefix : StatusPrefix + ", " + StatusText;
  } else {
    // A negative index, or one that names no record: no disk to speak of.
    StatusPrefix.clear();
    if (DiskCount == 0) {
      // Disks that could not be read are not disks that are missing.
      const std::string none = AccessRefusal.empty() ? kNoDiskText : kNoRightsText;
      StatusLabel.Caption = StatusText.empty() ? none : none + ", " + StatusText;
    } else {
      StatusLabel.Caption.clear();
    }
  }

  // 2. The red note follows a failed create; the size note, a size too small for the
  // memory, as long as a size is chosen for a partition still to come. Its caption goes
  // with it, so a screen reader is told when it comes and goes.
  NoteLabel.Visible = Contains(StatusText, "Creating") && Contains(StatusText, "Failed");
  const bool holding = RapidStartDiskIndex >= 0;
  SizeNoteLabel.Caption = holding ? std::string() : SizeNote(ChosenSizeInMB(), PhysicalMemorySize);
  SizeNoteLabel.Visible = !SizeNoteLabel.Caption.empty();

  // 3. An existing hibernation partition holds the choice.
  const bool idle = !WorkflowRunning();
  if (idle && holding) {
    DiskIndex = RapidStartDiskIndex;
    DiskPanelCtrl(DiskIndex);
    const PartInfo& part = Disks[static_cast<std::size_t>(RapidStartDiskIndex)]
                               .Partitions[static_cast<std::size_t>(RapidStartPartIndex)];
    const std::uint64_t sizeInMB = static_cast<std::uint64_t>(part.PartLen) / kBytesPerMB;
    SelectPartSizeItem(static_cast<std::uint32_t>(sizeInMB));
  }

  // 4. Enabled states: at most one of Create and Delete, neither while working.
  PartSizeComboBox.Enabled = idle && !holding;
  const auto selected = static_cast<std::size_t>(PartSizeComboBox.ItemIndex);
  if (selected < PartSizeComboBox.Items.size()) {
    PartSizeComboBox.Items[selected].Font.Color = PartSizeComboBox.Enabled ? clBlack : clGray;
  }
  CreateButton.Enabled = idle && IsInventoryIndex(DiskIndex) && !holding;
  DeleteButton.Enabled = idle && holding;

  if (OnRefresh) OnRefresh();

  // 5. The restart question, while a change waits for it.
  if (NeedRestart) {
    const PromptAnswer answer = Platform_.prompt.AskYesNoWarning(kRestartTitle, kRestartQuestion);
    if (answer == PromptAnswer::Yes) {
      TPowerMan::GetInstance(Platform_.power).Restart();
    } else {
      NeedRestart = false;
    }
  }
}

}  // namespace hibernest
