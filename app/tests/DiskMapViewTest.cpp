// The disk strip, the size list, the enabled states and the restart question
// follow the inventory, the clicks and the timers. Proved on a window over fake
// disks, with clicks and timer states set directly on the model.
#include <gtest/gtest.h>

#include "app/tests/WindowFixture.h"

namespace hibernest::testing {
namespace {

using Shown = std::vector<std::string>;

// Clicks, keys and timer flags go straight into the form's model and the results are read back
// from its fields, so a case needs no real window or drive. A case sets up the fake disks and the
// memory before Open, because the first picture is already checked right after it.
class DiskMapViewTest : public WindowFixture {
 protected:
  void AddDisks(int count) {
    for (int n = 0; n < count; ++n) AddDisk(n);
  }
  // Enabled states of the size list, Create and Delete.
  std::vector<bool> Enabled() const {
    // Four patterns recur below: {true, true, false} when a disk is free for a create, {false,
    // false, true} when a hibernation partition exists, {false, false, false} while a workflow
    // timer runs, and {true, false, false} when there is no disk.
    return {form->PartSizeComboBox.Enabled, form->CreateButton.Enabled, form->DeleteButton.Enabled};
  }
};

// With a single disk the other two slots must be blank and both arrows hidden, and the disk is
// chosen without a click.
TEST_F(DiskMapViewTest, OneDiskFillsTheLeftSlotAndChoosesIt) {
  AddDisk(0, "ACME SSD 512   ");
  // The LL suffix makes the product 64 bits wide: 512 * 1024 MB is 549755813888 bytes, which the
  // hint shows as 512.0 GB.
  fakes.disks.FindDisk(0)->Size = 512LL * 1024 * kMB;
  fakes.driveKinds.Kinds[fakes.disks.DrivePath(0)] = StorageKind::SolidState;
  Open();

  EXPECT_EQ(ShownDisks(), (Shown{"Disk0", "", ""}));
  EXPECT_EQ(form->Disk0Label.Tag, 0);
  // A label's Tag holds the inventory index of the disk it shows; 999 marks a slot without a disk.
  EXPECT_EQ(form->Disk1Label.Tag, 999);
  EXPECT_EQ(form->Disk2Label.Tag, 999);
  EXPECT_FALSE(form->Disk1Image.Visible);
  EXPECT_FALSE(form->LeftButton.Visible);
  EXPECT_FALSE(form->RightButton.Visible);
  // The hint: the product as the drive reports it, then size and kind.
  EXPECT_EQ(form->Disk0Image.Hint, "Disk 0: ACME SSD 512   \n512.0 GB, solid-state drive");
  // RaisedSlot counts the places from the left, starting at 0, and gives -1 when no slot carries
  // the mark of the chosen disk.
  EXPECT_EQ(RaisedSlot(), 0);
  EXPECT_EQ(form->Disk0Label.GradientBottom, clBlack);
  EXPECT_EQ(form->Disk1Label.GradientBottom, clGray);
  // The blanks that pad the product name are kept, in the hint as well as here.
  EXPECT_EQ(form->StatusLabel.Caption, "Disk 0: ACME SSD 512   ");
  EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, false}));
  EXPECT_FALSE(form->NoteLabel.Visible);
}

// Missing facts shorten the hint but keep its shape: without a product the first line ends after
// the colon and blank, and without a known kind the second line ends after the size, with no
// comma.
TEST_F(DiskMapViewTest, HintWithoutProductOrKind) {
  auto& first = fakes.disks.AddFixedDisk(0);
  first.Size = 8LL * 1024 * kMB;
  first.ProductId = std::nullopt;
  fakes.driveKinds.Kinds[fakes.disks.DrivePath(0)] = StorageKind::Rotating;
  auto& second = fakes.disks.AddFixedDisk(1);
  // 1.5 MB is far below a tenth of a GB, so a size with one decimal comes out as 0.0 GB rather
  // than as an empty text.
  second.Size = 3 * kMB / 2;
  second.ProductId = std::nullopt;
  Open();
  EXPECT_EQ(form->Disk0Image.Hint, "Disk 0: \n8.0 GB, hard disk drive");
  EXPECT_EQ(form->Disk1Image.Hint, "Disk 1: \n0.0 GB");
  EXPECT_EQ(form->StatusLabel.Caption, "Disk 0: ");
}

// With five disks and three slots the first shown disk runs from 0 to 5 - 3 = 2. An arrow is
// visible just as long as there is a disk left to reach on its side.
TEST_F(DiskMapViewTest, FiveDisksScrollOneStepPerClickBothWays) {
  AddDisks(5);
  Open();
  EXPECT_EQ(ShownDisks(), (Shown{"Disk0", "Disk1", "Disk2"}));
  EXPECT_FALSE(form->LeftButton.Visible);
  EXPECT_TRUE(form->RightButton.Visible);

  form->RightButton.Click();
  EXPECT_EQ(ShownDisks(), (Shown{"Disk1", "Disk2", "Disk3"}));
  EXPECT_TRUE(form->LeftButton.Visible);
  EXPECT_TRUE(form->RightButton.Visible);

  form->RightButton.Click();
  EXPECT_EQ(ShownDisks(), (Shown{"Disk2", "Disk3", "Disk4"}));
  EXPECT_EQ(form->Disk0Label.Tag, 2);
  // rfind with position 0 tests for a prefix, so the size and kind that follow in the hint do not
  // matter here.
  EXPECT_EQ(form->Disk0Image.Hint.rfind("Disk 2: DISK2", 0), 0u);
  EXPECT_TRUE(form->LeftButton.Visible);
  EXPECT_FALSE(form->RightButton.Visible);
  form->RightButton.Click();  // hidden: the click does not arrive
  EXPECT_EQ(form->FirstShownDisk, 2);

  form->LeftButton.Click();
  form->LeftButton.Click();
  EXPECT_EQ(ShownDisks(), (Shown{"Disk0", "Disk1", "Disk2"}));
  EXPECT_FALSE(form->LeftButton.Visible);
  // Calling the handler directly passes by the hidden button, so the handler itself has to stop at
  // 0 and not count down to -1.
  form->LeftButtonClick();  // also when it reaches the handler
  EXPECT_EQ(form->FirstShownDisk, 0);
}

// The choice belongs to a disk, not to a slot. Scrolling moves or removes the raised mark but
// leaves DiskIndex and the status line as they are.
TEST_F(DiskMapViewTest, ChosenDiskScrolledOutOfViewLosesItsMarkAndGetsItBack) {
  AddDisks(5);
  Open();
  form->Disk1Image.Click();
  EXPECT_EQ(form->DiskIndex, 1);
  EXPECT_EQ(RaisedSlot(), 1);

  form->RightButton.Click();
  EXPECT_EQ(RaisedSlot(), 0);  // disk 1 now in the left slot
  // The log length taken here lets LogSince return just the lines written by the next click.
  const std::size_t mark = Log().size();
  form->RightButton.Click();
  EXPECT_EQ(RaisedSlot(), -1);
  // The slot is the chosen disk minus the first shown one: 1 - 2 = -1, which means out of view.
  // One step back makes it 1 - 1 = 0 again.
  EXPECT_EQ(LogSince(mark).back(), "PosIndex=-1");
  EXPECT_EQ(form->DiskIndex, 1);
  EXPECT_EQ(form->StatusLabel.Caption, "Disk 1: DISK1");

  form->LeftButton.Click();
  EXPECT_EQ(RaisedSlot(), 0);
  EXPECT_EQ(Log().back(), "PosIndex=0");
}

// The log order is fixed: the method's name, then the chosen index, then the slot worked out from
// it.
TEST_F(DiskMapViewTest, DiskPanelCtrlLogsTheIndexAndTheSlot) {
  AddDisks(3);
  Open();
  const std::size_t mark = Log().size();
  form->DiskPanelCtrl(2);
  EXPECT_EQ(LogSince(mark),
            (std::vector<std::string>{"DiskPanelCtrl", "DiskIndex=2", "PosIndex=2"}));
  EXPECT_EQ(RaisedSlot(), 2);
  // An index of -1 stands for no disk, so the mark goes away instead of staying on slot 2.
  form->DiskPanelCtrl(-1);
  EXPECT_EQ(RaisedSlot(), -1);
  EXPECT_EQ(Log().back(), "PosIndex=-1");
}

// An existing hibernation partition takes over the window: its disk is chosen at the start, its
// size fills the disabled list, and only Delete is left to press.
TEST_F(DiskMapViewTest, ExistingPartitionHoldsTheWindowOnItsDisk) {
  AddDisks(3);
  fakes.disks.FindDisk(1)->AddPartition(200 * 1024, 4096, 0x84);
  // By memory alone, 16384 MB would preselect 8 GB. The 4 GB expected below therefore shows that
  // the size of the partition wins over the memory.
  InstallMemory(16384);
  Open();

  EXPECT_EQ(form->DiskIndex, 1);
  EXPECT_EQ(RaisedSlot(), 1);
  EXPECT_EQ(SelectedSize(), "4 GB");
  EXPECT_EQ(form->PartSizeComboBox.Items[1].Font.Color, clGray);
  EXPECT_EQ(Enabled(), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(form->StatusLabel.Caption, "Disk 1: DISK1");

  // Clicks on both neighbours are tried, so a change of disk in either direction would show up.
  form->Disk0Image.Click();
  form->Disk2Image.Click();
  EXPECT_EQ(form->DiskIndex, 1);
  EXPECT_EQ(RaisedSlot(), 1);
  EXPECT_EQ(Enabled(), (std::vector<bool>{false, false, true}));
}

struct SizeCase {
  std::uint32_t memoryMB;
  // The leading number is also read by std::stoi, so the text has to start with the size in GB.
  const char* size;
};

class SizeTable : public DiskMapViewTest, public ::testing::WithParamInterface<SizeCase> {};

// A size is taken when it plus 100 MB reaches the memory, and the largest one is taken when none
// does. For 2148 MB, 2048 + 100 is just enough for 2 GB; 2149 MB needs 4 GB.
TEST_P(SizeTable, PreselectsTheSmallestSizeNotMoreThan100MBBelow) {
  AddDisk(0);
  Construct();
  form->SelectPartSizeItem(GetParam().memoryMB);
  EXPECT_EQ(SelectedSize(), GetParam().size);
  // std::stoi stops at the blank, so "4 GB" gives 4 and the expected Tag is 4096: an item's Tag
  // holds its size in MB.
  EXPECT_EQ(
      form->PartSizeComboBox.Items[static_cast<std::size_t>(form->PartSizeComboBox.ItemIndex)].Tag,
      std::stoi(GetParam().size) * 1024);
}

// The pairs 2148/2149 and 4196/4197 sit on both sides of a limit. The ends guard the arithmetic:
// with 0, an unsigned memory - 100 would wrap to a huge value and pick 8 GB, and 0xFFFFFFFF read
// as a signed number would be -1 and pick 2 GB.
INSTANTIATE_TEST_SUITE_P(Memory, SizeTable,
                         ::testing::Values(SizeCase{0, "2 GB"}, SizeCase{2100, "2 GB"},
                                           SizeCase{2148, "2 GB"}, SizeCase{2149, "4 GB"},
                                           SizeCase{4000, "4 GB"}, SizeCase{4196, "4 GB"},
                                           SizeCase{4197, "8 GB"}, SizeCase{8192, "8 GB"},
                                           SizeCase{16384, "8 GB"}, SizeCase{0xFFFFFFFFu, "8 GB"}));

// Here the memory comes from the fake machine and not from a direct call. 4000 MB is more than
// 2048 + 100, so 4 GB is preselected, in black since it is still a choice; the size of an existing
// partition is gray.
TEST_F(DiskMapViewTest, FirstPictureFollowsTheInstalledMemory) {
  AddDisk(0);
  InstallMemory(4000);
  Open();
  EXPECT_EQ(form->PhysicalMemorySize, 4000u);
  EXPECT_EQ(SelectedSize(), "4 GB");
  EXPECT_EQ(form->PartSizeComboBox.Items[1].Font.Color, clBlack);
}

TEST_F(DiskMapViewTest, FailedCreateShowsTheNoteUntilADiskIsClicked) {
  AddDisks(2);
  Open();
  // The result text is set by hand in place of a real run; UpdateControls joins it to the disk's
  // name and decides on the note from it.
  form->StatusText = "Creating.....Failed.";
  form->UpdateControls();
  EXPECT_EQ(form->StatusLabel.Caption, "Disk 0: DISK0, Creating.....Failed.");
  EXPECT_TRUE(form->NoteLabel.Visible);

  form->Disk1Image.Click();
  // A click on a disk drops the old result, and the note goes with it, so neither is read as
  // belonging to the newly chosen disk.
  EXPECT_TRUE(form->StatusText.empty());
  EXPECT_FALSE(form->NoteLabel.Visible);
  EXPECT_EQ(form->StatusLabel.Caption, "Disk 1: DISK1");

  // Only a failed create shows it.
  form->StatusText = "Deleting.....Failed.";
  form->UpdateControls();
  EXPECT_FALSE(form->NoteLabel.Visible);
}

// The note beside the size list for each size of the list, by the installed memory (0: no
// memory table); "" where a size holds the memory.
struct SizeNoteCase {
  // Sixteen bits hold up to 65535 MB, enough for the largest case of 25630.
  std::uint16_t memoryMB;
  std::vector<std::string> notes;  // for "2 GB", "4 GB", "8 GB"
};

// The line break at the end puts the command that follows on a line of its own.
const std::string kNeedsTheMemory = "Rapid Start needs at least the memory:\n";

class SizeNoteTable : public DiskMapViewTest, public ::testing::WithParamInterface<SizeNoteCase> {};

// The note compares the chosen size with the memory and names a command that makes a partition of
// exactly that memory in MB. The caption is empty whenever the label is hidden, so both are
// checked together.
TEST_P(SizeNoteTable, SaysWhenTheChosenSizeCannotHoldTheMemory) {
  const SizeNoteCase& c = GetParam();
  AddDisk(0);
  if (c.memoryMB != 0) InstallMemory(c.memoryMB);
  Open();
  // The first picture already tells of the preselected size.
  const auto preselected = static_cast<std::size_t>(form->PartSizeComboBox.ItemIndex);
  EXPECT_EQ(form->SizeNoteLabel.Caption, c.notes[preselected]);
  // Each choice, in both directions: a size that fits takes the note away.
  for (const std::int32_t item : {0, 1, 2, 1, 0}) {
    form->PartSizeComboBox.Choose(item);
    const std::string& note = c.notes[static_cast<std::size_t>(item)];
    EXPECT_EQ(form->SizeNoteLabel.Caption, note) << "item " << item;
    EXPECT_EQ(form->SizeNoteLabel.Visible, !note.empty()) << "item " << item;
  }
}

// Whole gigabytes are told in GB and others in MB: 8192 reads as 8 GB, but 4000 and 25630 are no
// multiples of 1024 and stay in MB. A size equal to the memory holds it, so 8192 MB has no note at
// 8 GB. From 16384 MB on no size of the list is enough, and the note stays for all three.
INSTANTIATE_TEST_SUITE_P(
    Memory, SizeNoteTable,
    ::testing::Values(SizeNoteCase{0, {"", "", ""}}, SizeNoteCase{2048, {"", "", ""}},
                      SizeNoteCase{4000,
                                   {"2 GB is below the 4000 MB of memory.\n" + kNeedsTheMemory +
                                        "hibernest --create --size 4000",
                                    "", ""}},
                      SizeNoteCase{8192,
                                   {"2 GB is below the 8 GB of memory.\n" + kNeedsTheMemory +
                                        "hibernest --create --size 8192",
                                    "4 GB is below the 8 GB of memory.\n" + kNeedsTheMemory +
                                        "hibernest --create --size 8192",
                                    ""}},
                      SizeNoteCase{16384,
                                   {"2 GB is below the 16 GB of memory.\n" + kNeedsTheMemory +
                                        "hibernest --create --size 16384",
                                    "4 GB is below the 16 GB of memory.\n" + kNeedsTheMemory +
                                        "hibernest --create --size 16384",
                                    "8 GB is below the 16 GB of memory.\n" + kNeedsTheMemory +
                                        "hibernest --create --size 16384"}},
                      SizeNoteCase{25630,
                                   {"2 GB is below the 25630 MB of memory.\n" + kNeedsTheMemory +
                                        "hibernest --create --size 25630",
                                    "4 GB is below the 25630 MB of memory.\n" + kNeedsTheMemory +
                                        "hibernest --create --size 25630",
                                    "8 GB is below the 25630 MB of memory.\n" + kNeedsTheMemory +
                                        "hibernest --create --size 25630"}}),
    [](const auto& param) { return "Memory" + std::to_string(param.param.memoryMB); });

TEST_F(DiskMapViewTest, SizeNoteStaysThroughACreateAndLeavesAnExistingPartitionAlone) {
  AddDisk(0);
  // 25630 MB is more than the largest size of the list, so the note is there whichever size is
  // preselected.
  InstallMemory(25630);
  Open();
  ASSERT_TRUE(form->SizeNoteLabel.Visible);
  // While the create runs, the size it makes is still too small.
  form->CreateTimer.Enabled = true;
  form->UpdateControls();
  EXPECT_TRUE(form->SizeNoteLabel.Visible);
  form->CreateTimer.Enabled = false;
  // Once a hibernation partition exists, the list shows its size: nothing is to be chosen.
  fakes.disks.FindDisk(0)->AddPartition(200 * 1024, 8192, 0x84);
  // The order matters: the search reads the inventory that the scan fills, and the picture is
  // drawn from what the search found.
  form->ScanDisks();
  form->FindRapidStartPart();
  form->UpdateControls();
  EXPECT_FALSE(form->SizeNoteLabel.Visible);
  EXPECT_EQ(form->SizeNoteLabel.Caption, "");
  // A disabled list takes no choice.
  form->PartSizeComboBox.Choose(0);
  EXPECT_EQ(SelectedSize(), "8 GB");
}

// Either workflow timer locks the window by itself, so each is switched on alone and off again
// before the next.
TEST_F(DiskMapViewTest, RunningWorkflowDisablesEverythingAndIgnoresClicks) {
  // Four disks make the right arrow visible. With three it would be hidden, and its click would
  // prove nothing about the lock.
  AddDisks(4);
  Open();
  for (TTimer* timer : {&form->CreateTimer, &form->DeleteTimer}) {
    timer->Enabled = true;
    form->UpdateControls();
    EXPECT_EQ(Enabled(), (std::vector<bool>{false, false, false})) << timer->Name;
    form->Disk1Image.Click();
    form->RightButton.Click();
    EXPECT_EQ(form->DiskIndex, 0) << timer->Name;
    EXPECT_EQ(form->FirstShownDisk, 0) << timer->Name;
    timer->Enabled = false;
  }
  // The status animation alone is no workflow.
  form->StatusTimer.Enabled = true;
  form->UpdateControls();
  EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, false}));
}

// UpdateControls asks the question when NeedRestart is set. The answer No clears the flag, so the
// second call finds nothing to ask.
TEST_F(DiskMapViewTest, RestartQuestionAnsweredNoIsNotAskedAgain) {
  AddDisk(0);
  Open();
  form->NeedRestart = true;
  fakes.prompt.Answers = {PromptAnswer::No};
  form->UpdateControls();
  form->UpdateControls();

  ASSERT_EQ(fakes.prompt.Questions.size(), 1u);
  EXPECT_EQ(fakes.prompt.Questions[0].first, "Reboot");
  EXPECT_EQ(fakes.prompt.Questions[0].second,
            "You need to restart the system, Would you like to restart now?");
  EXPECT_FALSE(form->NeedRestart);
  EXPECT_TRUE(fakes.power.Requests.empty());
}

TEST_F(DiskMapViewTest, RestartQuestionAnsweredYesRestartsAndStaysDue) {
  AddDisk(0);
  Open();
  form->NeedRestart = true;
  // The fake refuses the restart, so the program lives on and the state after a Yes can be
  // checked.
  fakes.power.AcceptsReboot = false;  // the restart does not happen
  fakes.prompt.Answers = {PromptAnswer::Yes, PromptAnswer::No};
  bool refreshedFirst = false;
  // The hook notes whether the picture was refreshed before the question came up; the other order
  // would leave the old picture behind the question.
  form->OnRefresh = [&] { refreshedFirst = fakes.prompt.Questions.empty(); };
  form->UpdateControls();

  // This is checked before the second UpdateControls, whose refresh would set the flag to false
  // because a question has been asked by then.
  EXPECT_TRUE(refreshedFirst);
  ASSERT_EQ(fakes.power.Requests.size(), 1u);
  EXPECT_TRUE(form->NeedRestart);
  form->UpdateControls();  // asked again, since the machine is still running
  EXPECT_EQ(fakes.prompt.Questions.size(), 2u);
  EXPECT_FALSE(form->NeedRestart);
}

// A removable disk does not count as a disk to offer. The size list stays enabled, but Create has
// no target and stays off.
TEST_F(DiskMapViewTest, EmptyInventoryNamesNoDiskAndOffersNoCreate) {
  fakes.disks.AddRemovableDisk(0);
  Open();
  EXPECT_EQ(form->DiskCount, 0);
  EXPECT_EQ(ShownDisks(), (Shown{"", "", ""}));
  EXPECT_FALSE(form->LeftButton.Visible);
  EXPECT_FALSE(form->RightButton.Visible);
  EXPECT_EQ(RaisedSlot(), -1);
  EXPECT_TRUE(form->StatusPrefix.empty());
  EXPECT_EQ(form->StatusLabel.Caption, "No fixed disk was found");
  EXPECT_EQ(Enabled(), (std::vector<bool>{true, false, false}));

  form->Disk0Image.Click();  // hidden: nothing happens
  // The handler is also called directly, since the hidden image does not pass the click on; it
  // must cope with a slot that holds no disk.
  form->Disk0ImageClick(form->Disk0Image);
  EXPECT_FALSE(form->CreateButton.Enabled);
  EXPECT_EQ(form->StatusLabel.Caption, "No fixed disk was found");
}

// The chosen index 1 lies past the end of the inventory once the rescan leaves one disk. The old
// name must go and Create must be off, as it would have no disk to work on.
TEST_F(DiskMapViewTest, DiskGoneAfterARescanIsNoLongerNamed) {
  AddDisks(2);
  Open();
  form->Disk1Image.Click();
  fakes.disks.FindDisk(1)->Opens = false;
  form->ScanDisks();
  form->FindRapidStartPart();
  form->UpdateControls();
  EXPECT_TRUE(form->StatusPrefix.empty());
  // The line is empty here; the text about no fixed disk belongs to an inventory without disks,
  // and disk 0 is still listed.
  EXPECT_EQ(form->StatusLabel.Caption, "");
  EXPECT_FALSE(form->CreateButton.Enabled);
}

}  // namespace
}  // namespace hibernest::testing
