// The Qt window by keyboard and by screen reader: Tab goes through the model's stops, the arrows
// choose disks, the focus shows only after a key, and every control reads as the model says.
// Proved in-process on an Xvfb display with a real AT-SPI bus (with-accessibility-bus), over fake
// disks: keys through QTest, what a screen reader gets through Qt's accessibility interfaces and
// the events Qt's AT-SPI bridge is sent.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QTest>
#include <memory>
#include <vector>

#include "app/MainForm.h"
#include "app/tests/WindowFixture.h"
#include "platform/fake/FakePlatform.h"
#include "view/MainWindow.h"

namespace hibernest {
namespace {

// Every accessibility event Qt sends while a test runs.
std::vector<std::pair<QObject*, QAccessible::Event>>* gEvents = nullptr;
// Qt's update handler is a plain function with no argument for context, so it reaches the running
// test's list through gEvents. Only the object and the type are copied out, because the event
// belongs to its sender and must not be kept after the call.
void Record(QAccessibleEvent* event) {
  if (gEvents != nullptr) gEvents->emplace_back(event->object(), event->type());
}

class KeyboardAndScreenReader : public ::testing::Test {
 protected:
  void SetUp() override {
    gEvents = &events;
    QAccessible::installUpdateHandler(&Record);
    // Qt's AT-SPI bridge comes on once it has reached the accessibility bus. Checked here, where a
    // failure skips the test's body, which needs the window.
    ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, 10000))
        << "no accessibility bus: run under view/tests/with-accessibility-bus";
  }
  void TearDown() override {
    QAccessible::installUpdateHandler(nullptr);
    gEvents = nullptr;
    window.reset();
    form.reset();
    testing::ReleaseSharedInstances();
  }
  void Open(int disks) {
    for (int n = 0; n < disks; ++n) fakes.disks.AddFixedDisk(n).AddPartition(1, 100 * 1024);
    fakes.driveKinds.Kinds[fakes.disks.DrivePath(0)] = StorageKind::SolidState;
    form = std::make_unique<TMainForm>(fakes.platform);
    window = std::make_unique<MainWindow>(*form);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  QWidget* W(const TControl& control) const { return window->WidgetOf(control); }
  QWidget* Focused() const { return QApplication::focusWidget(); }
  void Key(Qt::Key key) { QTest::keyClick(Focused(), key); }
  QAccessibleInterface* Read(const TControl& control) const {
    return QAccessible::queryAccessibleInterface(W(control));
  }
  bool Sent(const TControl& control, QAccessible::Event type) const {
    for (const auto& [object, sent] : events) {
      if (object == W(control) && sent == type) return true;
    }
    return false;
  }

  FakePlatform fakes;
  std::unique_ptr<TMainForm> form;
  std::unique_ptr<MainWindow> window;
  std::vector<std::pair<QObject*, QAccessible::Event>> events;
};

TEST_F(KeyboardAndScreenReader, TabGoesThroughTheStopsAndArrowsChooseDisks) {
  // Four disks are one more than the three slots, which brings in the button for the next disks as
  // a stop. The three pictures count as a single stop: Tab from the first goes to that button, not
  // to the second picture.
  Open(4);
  EXPECT_EQ(Focused(), W(form->Disk0Image)) << "the window opens on the disk strip";
  const std::vector<const TControl*> stops = {&form->RightButton, &form->PartSizeComboBox,
                                              &form->CreateButton, &form->DescriptionListBox,
                                              &form->Disk0Image};
  // Five presses for five stops: the last entry is the picture the walk began at, so the loop also
  // proves that the order wraps round.
  for (const TControl* stop : stops) {
    Key(Qt::Key_Tab);
    EXPECT_EQ(Focused(), W(*stop)) << stop->Name;
  }
  Key(Qt::Key_Backtab);
  EXPECT_EQ(Focused(), W(form->DescriptionListBox));
  // Back to the strip, since End, Left and Home below must reach a disk picture.
  Key(Qt::Key_Tab);

  // The last disk is 3. With three slots the strip has to begin at disk 1 to show it, so the disk
  // sits in slot 3 - 1 = 2, which is Disk2Image.
  Key(Qt::Key_End);
  EXPECT_EQ(form->DiskIndex, 3);
  EXPECT_EQ(form->FirstShownDisk, 1);
  EXPECT_EQ(Focused(), W(form->Disk2Image)) << "the focus follows the choice";
  // Disk 2 is already in view, so the strip stays at 1 and the focus moves to slot 2 - 1 = 1.
  Key(Qt::Key_Left);
  EXPECT_EQ(form->DiskIndex, 2);
  EXPECT_EQ(Focused(), W(form->Disk1Image));
  Key(Qt::Key_Home);
  EXPECT_EQ(form->DiskIndex, 0);
  EXPECT_EQ(form->FirstShownDisk, 0);
}

TEST_F(KeyboardAndScreenReader, SpaceAndEnterPressTheFocusedButtonAndADisabledOneTakesNoFocus) {
  Open(4);
  int created = 0;
  // The counter replaces the form's own handler, so pressing Create here changes no disk.
  form->CreateButton.OnClick = [&] { ++created; };
  W(form->CreateButton)->setFocus(Qt::TabFocusReason);
  Key(Qt::Key_Space);
  Key(Qt::Key_Return);
  EXPECT_EQ(created, 2);
  W(form->RightButton)->setFocus(Qt::TabFocusReason);
  // Key_Enter is the keypad's key, Key_Return above the main one; both have to press a button. The
  // strip moves from disk 0 to disk 1.
  Key(Qt::Key_Enter);
  EXPECT_EQ(form->FirstShownDisk, 1);

  // A step runs: Create and the size list leave the order, the keys choose nothing.
  form->CreateTimer.Enabled = true;
  // The timer was switched on by hand to make the form look busy; UpdateControls carries that to
  // the widgets.
  form->UpdateControls();
  W(form->Disk0Image)->setFocus(Qt::TabFocusReason);
  Key(Qt::Key_Right);
  // Scrolling had not changed the choice, so it is still 0; a working Right key would have made it
  // 1.
  EXPECT_EQ(form->DiskIndex, 0);
  // Six presses are more than the five stops of the full order, so the walk comes round at least
  // once.
  for (int i = 0; i < 6; ++i) {
    Key(Qt::Key_Tab);
    EXPECT_NE(Focused(), W(form->CreateButton));
    EXPECT_NE(Focused(), W(form->PartSizeComboBox));
  }
  form->CreateTimer.Enabled = false;
}

TEST_F(KeyboardAndScreenReader, FocusShowsOnlyAfterTheFirstKeyPress) {
  Open(1);
  W(form->CreateButton)->setFocus(Qt::MouseFocusReason);
  const auto look = [this](const TControl& control) { return W(control)->grab().toImage(); };
  // Each of the two lambdas gives the focus to the other control before taking the picture. Their
  // order matters: the second leaves the focus on Create, which the comparison after them relies
  // on.
  const QImage buttonUnfocusedLook = [&] {
    W(form->Disk0Image)->setFocus(Qt::MouseFocusReason);
    return look(form->CreateButton);
  }();
  const QImage pictureUnfocusedLook = [&] {
    W(form->CreateButton)->setFocus(Qt::MouseFocusReason);
    return look(form->Disk0Image);
  }();
  // Focused, but no key was pressed yet: the same pixels as without the focus.
  EXPECT_EQ(look(form->CreateButton), buttonUnfocusedLook);

  // Shift presses no button and moves no focus, so the new pixels can come only from the key
  // having been pressed.
  Key(Qt::Key_Shift);
  EXPECT_NE(look(form->CreateButton), buttonUnfocusedLook) << "the focus ring";
  W(form->Disk0Image)->setFocus(Qt::TabFocusReason);
  EXPECT_NE(look(form->Disk0Image), pictureUnfocusedLook) << "the chosen disk's focus frame";
}

TEST_F(KeyboardAndScreenReader, EachControlReadsWithItsRoleAndName) {
  Open(2);
  struct Expected {
    const TControl* control;
    QAccessible::Role role;
    QString name;
  };
  const std::vector<Expected> table = {
      {&form->DiskPanel, QAccessible::List, "Disks"},
      {&form->Disk0Image, QAccessible::ListItem, "Disk0, 256 GB, solid-state"},
      {&form->Disk1Image, QAccessible::ListItem, "Disk1, 256 GB"},
      {&form->StatusLabel, QAccessible::StatusBar, "Disk 0: FAKE DISK 0"},
      {&form->CreateButton, QAccessible::Button, "Create"},
      {&form->DeleteButton, QAccessible::Button, "Delete"},
      {&form->RightButton, QAccessible::Button, "Next disks"},
      {&form->DescriptionListBox, QAccessible::List, "Intel Rapid Start"},
  };
  for (const Expected& expected : table) {
    QAccessibleInterface* read = Read(*expected.control);
    ASSERT_NE(read, nullptr) << expected.control->Name;
    EXPECT_EQ(read->role(), expected.role) << expected.control->Name;
    EXPECT_EQ(read->text(QAccessible::Name), expected.name) << expected.control->Name;
  }
  EXPECT_TRUE(Read(form->Disk0Image)->state().selected);
  EXPECT_FALSE(Read(form->Disk1Image)->state().selected);
  EXPECT_TRUE(Read(form->Disk0Image)->state().focused);
  EXPECT_FALSE(Read(form->CreateButton)->state().disabled);
  // Neither disk holds a partition that could be deleted, so Create is open and Delete is not.
  EXPECT_TRUE(Read(form->DeleteButton)->state().disabled);
  // The size list reads its value; on Linux Qt gives a combo box its value as its name, too,
  // and keeps the model's name as the widget's accessible name for the other platforms.
  const QString size = QString::fromStdString(
      form->PartSizeComboBox.Items[static_cast<std::size_t>(form->PartSizeComboBox.ItemIndex)]
          .Caption);
  EXPECT_EQ(Read(form->PartSizeComboBox)->role(), QAccessible::ComboBox);
  EXPECT_EQ(Read(form->PartSizeComboBox)->text(QAccessible::Value), size);
  EXPECT_EQ(W(form->PartSizeComboBox)->accessibleName(), "Partition Size");
  // The help text's lines read one by one.
  QAccessibleInterface* help = Read(form->DescriptionListBox);
  ASSERT_GT(help->childCount(), 0);
  bool howTo = false;
  for (int i = 0; i < help->childCount(); ++i) {
    // A match anywhere in the list is enough; the line's position is not fixed here.
    howTo |= help->child(i)->text(QAccessible::Name) == "How to activate?";
  }
  EXPECT_TRUE(howTo);
}

TEST_F(KeyboardAndScreenReader, StatusLineAndChoiceAreAnnouncedAsTheModelChanges) {
  Open(2);
  // Drops what opening the window sent, so the checks see only the effect of the key.
  events.clear();
  Key(Qt::Key_Right);
  EXPECT_TRUE(Sent(form->StatusLabel, QAccessible::NameChanged));
  EXPECT_TRUE(Sent(form->Disk1Image, QAccessible::StateChanged));
  EXPECT_TRUE(Read(form->Disk1Image)->state().selected);
  EXPECT_EQ(Read(form->StatusLabel)->text(QAccessible::Name), "Disk 1: FAKE DISK 1");

  // Each text differs from the one before it, so each round must send its own name change. The
  // name is the disk's part, then ", " and the status.
  for (const char* status : {"Creating", "Creating.....Done.", "Creating.....Failed."}) {
    events.clear();
    form->StatusText = status;
    form->UpdateControls();
    EXPECT_TRUE(Sent(form->StatusLabel, QAccessible::NameChanged)) << status;
    EXPECT_EQ(Read(form->StatusLabel)->text(QAccessible::Name),
              QString("Disk 1: FAKE DISK 1, ") + status);
  }
  events.clear();
  // The status is still the failed one from the last round, so this update has nothing new to
  // tell.
  form->UpdateControls();
  EXPECT_FALSE(Sent(form->StatusLabel, QAccessible::NameChanged)) << "no change, no announcement";
}

TEST_F(KeyboardAndScreenReader, SizeNoteIsAnAlertAnnouncedAsTheKeysChooseASize) {
  // One module of 8192 MB stands for the machine's memory. The table must be filled before Open
  // makes the form.
  testing::Device module;
  module.Size = testing::SizeMb(8192);
  fakes.firmware.Table = testing::SmbiosFixture().Add(module).End().Bytes;
  Open(1);
  EXPECT_EQ(Read(form->SizeNoteLabel)->role(), QAccessible::AlertMessage);
  EXPECT_EQ(Read(form->SizeNoteLabel)->text(QAccessible::Name), "") << "8 GB holds the memory";

  W(form->PartSizeComboBox)->setFocus(Qt::TabFocusReason);
  events.clear();
  // The list opens on its last entry, 8 GB at index 2, and Up goes to 4 GB at index 1. As 4096 is
  // less than 8192, the note appears.
  Key(Qt::Key_Up);
  EXPECT_EQ(form->PartSizeComboBox.ItemIndex, 1);
  EXPECT_TRUE(Sent(form->SizeNoteLabel, QAccessible::NameChanged));
  EXPECT_TRUE(W(form->SizeNoteLabel)->isVisible());
  // The name is a single line joined with spaces, where the label itself shows the same text
  // broken over three lines.
  EXPECT_EQ(Read(form->SizeNoteLabel)->text(QAccessible::Name),
            "4 GB is below the 8 GB of memory. Rapid Start needs at least the memory: "
            "hibernest --create --size 8192");

  events.clear();
  // Back at 8 GB the note is hidden, yet its name change must still be sent.
  Key(Qt::Key_Down);
  EXPECT_TRUE(Sent(form->SizeNoteLabel, QAccessible::NameChanged)) << "its going is told too";
  EXPECT_FALSE(W(form->SizeNoteLabel)->isVisible());
}

}  // namespace
}  // namespace hibernest
