// The window by keyboard and by screen reader: the focus order, the disk
// strip's keys, and each control's role and name. Both views take them from
// here, so the Qt and the Win32 window go through the same stops and read the
// same names.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/MainForm.h"

namespace hibernest {

void TMainForm::DiskStripKey(TStripKey key) {
  if (WorkflowRunning() || RapidStartDiskIndex >= 0 || DiskCount == 0) return;
  std::int32_t chosen = DiskIndex;
  switch (key) {
    case TStripKey::Previous:
      --chosen;
      break;
    case TStripKey::Next:
      ++chosen;
      break;
    case TStripKey::First:
      chosen = 0;
      break;
    case TStripKey::Last:
      chosen = DiskCount - 1;
      break;
  }
  chosen = std::clamp(chosen, 0, DiskCount - 1);
  // The strip moves just far enough that the choice shows in one of its places.
  const auto places = static_cast<std::int32_t>(DiskSlots().size());
  const std::int32_t firstShown = std::clamp(FirstShownDisk, chosen - places + 1, chosen);
  if (chosen == DiskIndex && firstShown == FirstShownDisk) return;
  StatusText.clear();
  DiskIndex = chosen;
  if (firstShown != FirstShownDisk) {
    FirstShownDisk = firstShown;
    ShowDisks();
  }
  DiskPanelCtrl(DiskIndex);
  UpdateControls();
}

TImage* TMainForm::DiskStripStop() {
  TImage* firstShown = nullptr;
  for (const TDiskSlot& slot : DiskSlots()) {
    if (!slot.Image.Visible) continue;
    if (slot.Label.Tag == DiskIndex) return &slot.Image;
    if (firstShown == nullptr) firstShown = &slot.Image;
  }
  return firstShown;
}

std::vector<TControl*> TMainForm::FocusOrder() {
  std::vector<TControl*> order;
  if (TImage* strip = DiskStripStop()) order.push_back(strip);
  for (TControl* control :
       std::initializer_list<TControl*>{&LeftButton, &RightButton, &PartSizeComboBox, &CreateButton,
                                        &DeleteButton, &DescriptionListBox}) {
    if (control->Visible && control->Enabled) order.push_back(control);
  }
  return order;
}

TAccessible TMainForm::AccessibleOf(const TControl& control) {
  for (const TDiskSlot& slot : DiskSlots()) {
    if (&control == &slot.Image) {
      return {TRole::ListItem, slot.Image.SpokenName,
              slot.Image.Visible && slot.Label.Tag == DiskIndex};
    }
  }
  if (&control == &DiskPanel) return {TRole::List, "Disks"};
  if (&control == &LeftButton) return {TRole::Button, "Previous disks"};
  if (&control == &RightButton) return {TRole::Button, "Next disks"};
  if (&control == &CreateButton || &control == &DeleteButton) {
    return {TRole::Button, static_cast<const TGlassButton&>(control).Caption};
  }
  if (&control == &StatusLabel) return {TRole::StatusLine, StatusLabel.Caption};
  if (&control == &NoteLabel) return {TRole::Text, NoteLabel.Caption};
  if (&control == &SizeNoteLabel) {
    // Read as one sentence: the lines are for the eye.
    std::string name = SizeNoteLabel.Caption;
    std::replace(name.begin(), name.end(), '\n', ' ');
    return {TRole::Alert, name};
  }
  if (&control == &PartSizeComboBox) {
    // The label beside the list names it, without its colon.
    std::string name = AdvSmoothLabel1.Caption;
    if (!name.empty() && name.back() == ':') name.pop_back();
    return {TRole::ComboBox, name};
  }
  if (&control == &DescriptionListBox) {
    return {TRole::HelpText, DescriptionListBox.Items.empty()
                                 ? std::string()
                                 : DescriptionListBox.Items.front().Caption};
  }
  return {};
}

}  // namespace hibernest
