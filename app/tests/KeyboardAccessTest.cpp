// The keys of the disk strip, the focus order and what a screen reader reads
// follow the model's state, the same for both views. Proved on a window over
// fake disks, with keys, clicks and timer states given to the model directly.
#include <gtest/gtest.h>

#include "app/tests/WindowFixture.h"

namespace hibernest::testing {
namespace {

using Key = TMainForm::TStripKey;
using Shown = std::vector<std::string>;

// The cases ask the model for its focus order, strip stop and accessible names, so they check what
// the views are given rather than a view's own handling.
class KeyboardAccessTest : public WindowFixture {
 protected:
  void AddDisks(int count) {
    for (int n = 0; n < count; ++n) AddDisk(n);
  }
  // Names replace the control pointers so that a failed comparison prints readable lists. The
  // order is that of FocusOrder and is part of what is checked.
  std::vector<std::string> FocusNames() {
    std::vector<std::string> names;
    for (const TControl* control : form->FocusOrder()) names.push_back(control->Name);
    return names;
  }
};

struct StripCase {
  const char* name;
  std::vector<Key> keys;
  // Both numbers are inventory indexes: the disk chosen after the last key and the disk then shown
  // in the left slot.
  std::int32_t chosen;
  std::int32_t firstShown;
};

class StripKeys : public KeyboardAccessTest, public ::testing::WithParamInterface<StripCase> {};

// Five disks, three places: the strip scrolls only as far as the choice needs.
TEST_P(StripKeys, ChooseAndScrollSoTheChoiceShows) {
  AddDisks(5);
  Open();
  for (Key key : GetParam().keys) form->DiskStripKey(key);
  EXPECT_EQ(form->DiskIndex, GetParam().chosen);
  EXPECT_EQ(form->FirstShownDisk, GetParam().firstShown);
  // The strip has a single focus stop, and its spoken name must be that of the chosen disk,
  // whichever slot shows it. No kind is set for these disks, so the name ends with the size.
  EXPECT_EQ(form->DiskStripStop()->SpokenName,
            "Disk" + std::to_string(GetParam().chosen) + ", 256 GB");
  EXPECT_EQ(form->StatusLabel.Caption, "Disk " + std::to_string(GetParam().chosen) + ": DISK" +
                                           std::to_string(GetParam().chosen));
  // The slot follows from the two indexes: after Last it is 4 - 2 = 2, the right one.
  EXPECT_EQ(RaisedSlot(), GetParam().chosen - GetParam().firstShown);
}

// Three times Next chooses disk 3, which lies outside 0 to 2, so the strip moves by one to show 1
// to 3. Previous from the end chooses disk 3 again, but 2 to 4 already shows it and nothing
// scrolls.
INSTANTIATE_TEST_SUITE_P(
    Keys, StripKeys,
    ::testing::Values(
        StripCase{"RightStaysInThePlaces", {Key::Next, Key::Next}, 2, 0},
        StripCase{"RightPastTheLastPlaceScrollsOne", {Key::Next, Key::Next, Key::Next}, 3, 1},
        StripCase{"LeftAtTheFirstDiskStays", {Key::Previous}, 0, 0},
        StripCase{"EndShowsTheLastThree", {Key::Last}, 4, 2},
        StripCase{"RightAtTheLastDiskStays", {Key::Last, Key::Next}, 4, 2},
        StripCase{"LeftFromTheEndKeepsTheStrip", {Key::Last, Key::Previous}, 3, 2},
        StripCase{"HomeScrollsBack", {Key::Last, Key::First}, 0, 0}),
    [](const ::testing::TestParamInfo<StripCase>& c) { return std::string(c.param.name); });

// Two separate locks are checked in turn: a running timer, then an existing partition. The timer
// is switched off in between so that the second lock has to hold alone.
TEST_F(KeyboardAccessTest, KeysChooseNothingWhileAStepRunsOrAPartitionHolds) {
  AddDisks(4);
  Open();
  form->CreateTimer.Enabled = true;
  form->UpdateControls();
  // Without the lock, Last would choose disk 3 and scroll the strip to 1, so both indexes would
  // change.
  form->DiskStripKey(Key::Last);
  EXPECT_EQ(form->DiskIndex, 0);
  EXPECT_EQ(form->FirstShownDisk, 0);
  // While the step runs only the strip, the arrow and the help text take the focus.
  EXPECT_EQ(FocusNames(), (Shown{"Disk0Image", "RightButton", "DescriptionListBox"}));
  form->CreateTimer.Enabled = false;

  fakes.disks.FindDisk(1)->AddPartition(200 * 1024, 4096, 0x84);
  form->ScanDisks();
  form->FindRapidStartPart();
  form->UpdateControls();
  // First would choose disk 0. The partition is on disk 1, so the choice has to stay there.
  form->DiskStripKey(Key::First);
  EXPECT_EQ(form->DiskIndex, 1);
  // Delete now stands where the size list and Create were, since disabled controls are left out of
  // the order.
  EXPECT_EQ(FocusNames(),
            (Shown{"Disk1Image", "RightButton", "DeleteButton", "DescriptionListBox"}));
}

TEST_F(KeyboardAccessTest, FocusOrderFollowsWhatIsShownAndEnabled) {
  AddDisks(4);
  Open();
  EXPECT_EQ(FocusNames(), (Shown{"Disk0Image", "RightButton", "PartSizeComboBox", "CreateButton",
                                 "DescriptionListBox"}));
  form->DiskStripKey(Key::Last);
  // The names are those of slots: Last chooses disk 3, which sits in the right slot, Disk2Image,
  // with disks 1 to 3 shown. The right arrow is hidden at the end, so the left one takes its place
  // in the order.
  EXPECT_EQ(FocusNames(), (Shown{"Disk2Image", "LeftButton", "PartSizeComboBox", "CreateButton",
                                 "DescriptionListBox"}));
  // Scrolled away by the arrow, the choice leaves the strip's stop to the first disk shown.
  form->DiskStripKey(Key::First);
  // First brings the strip back to disk 0, and the arrow then moves it by one without touching the
  // choice. Disk 0 is now out of view, yet the strip must still be reachable by keyboard.
  form->RightButtonClick();
  EXPECT_EQ(form->DiskIndex, 0);
  EXPECT_EQ(form->DiskStripStop(), &form->Disk0Image);
  EXPECT_EQ(form->Disk0Label.Caption, "Disk1");
}

TEST_F(KeyboardAccessTest, NoDiskLeavesTheStripOutOfTheOrder) {
  Open();
  // The stop is null when there is no disk, so a caller has to test it before use.
  EXPECT_EQ(form->DiskStripStop(), nullptr);
  EXPECT_EQ(FocusNames(), (Shown{"PartSizeComboBox", "DescriptionListBox"}));
  // A key on an empty strip must not move the index past an inventory that has no entries.
  form->DiskStripKey(Key::Next);
  EXPECT_EQ(form->DiskIndex, 0);
}

TEST_F(KeyboardAccessTest, ScreenReaderNamesRolesAndTheChosenDisk) {
  AddDisk(0, "ACME SSD");
  // 500000000000 bytes are about 465.66 GB of 1024 MB each; the spoken size drops the fraction and
  // says 465.
  fakes.disks.FindDisk(0)->Size = 500'000'000'000;
  fakes.driveKinds.Kinds[fakes.disks.DrivePath(0)] = StorageKind::SolidState;
  AddDisk(1);
  fakes.driveKinds.Kinds[fakes.disks.DrivePath(1)] = StorageKind::Rotating;
  Open();

  // The lambda asks the model anew at each call, so the reads after a key or an update see the
  // current state and not a stored copy.
  const auto read = [this](const TControl& control) { return form->AccessibleOf(control); };
  EXPECT_EQ(read(form->Disk0Image).Role, TRole::ListItem);
  EXPECT_EQ(read(form->Disk0Image).Name, "Disk0, 465 GB, solid-state");
  EXPECT_TRUE(read(form->Disk0Image).Selected);
  EXPECT_EQ(read(form->Disk1Image).Name, "Disk1, 256 GB, hard disk");
  EXPECT_FALSE(read(form->Disk1Image).Selected);
  EXPECT_EQ(read(form->DiskPanel).Role, TRole::List);
  EXPECT_EQ(read(form->RightButton).Name, "Next disks");
  EXPECT_EQ(read(form->CreateButton).Role, TRole::Button);
  EXPECT_EQ(read(form->CreateButton).Name, "Create");
  EXPECT_EQ(read(form->PartSizeComboBox).Role, TRole::ComboBox);
  EXPECT_EQ(read(form->PartSizeComboBox).Name, "Partition Size");
  EXPECT_EQ(read(form->DescriptionListBox).Role, TRole::HelpText);
  EXPECT_EQ(read(form->DescriptionListBox).Name, "Intel Rapid Start");
  // A panel that only groups controls gets no role, whereas the disk panel is read as a list with
  // the disks as its items.
  EXPECT_EQ(read(form->Panel1).Role, TRole::None);

  form->DiskStripKey(Key::Next);
  EXPECT_FALSE(read(form->Disk0Image).Selected);
  EXPECT_TRUE(read(form->Disk1Image).Selected);
  EXPECT_EQ(read(form->StatusLabel).Role, TRole::StatusLine);
  EXPECT_EQ(read(form->StatusLabel).Name, "Disk 1: DISK1");
  // A new result reaches the screen reader through the caption, which UpdateControls builds;
  // setting the text alone is not the whole step.
  form->StatusText = "Creating.....Done.";
  form->UpdateControls();
  EXPECT_EQ(read(form->StatusLabel).Name, "Disk 1: DISK1, Creating.....Done.");
}

TEST_F(KeyboardAccessTest, SizeNoteReadsAsOneSentenceAndOnlyWhileItShows) {
  AddDisk(0);
  // 16384 MB is more than the largest size of 8 GB, so the note shows from the start and changes
  // its wording when a smaller size is chosen.
  InstallMemory(16384);
  Open();
  const auto read = [this] { return form->AccessibleOf(form->SizeNoteLabel); };
  EXPECT_EQ(read().Role, TRole::Alert);
  // The caption breaks this text into three lines; the spoken name has blanks in place of the
  // breaks.
  EXPECT_EQ(read().Name,
            "8 GB is below the 16 GB of memory. Rapid Start needs at least the memory: "
            "hibernest --create --size 16384");
  form->PartSizeComboBox.Choose(0);
  EXPECT_EQ(read().Name.rfind("2 GB is below the 16 GB of memory. ", 0), 0u) << read().Name;
}

}  // namespace
}  // namespace hibernest::testing
