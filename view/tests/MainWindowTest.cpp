// The Qt window shows the model: its widgets sit where the controls say, clicks
// reach the model, and enabled states, captions, frames and timers follow it.
// Proved on the offscreen display with a window over fake disks; timer ticks
// are fired by a shortened interval, never by waiting a second.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>

#include "app/MainForm.h"
#include "app/tests/WindowFixture.h"
#include "diag/DebugConsole.h"
#include "disk/Disk.h"
#include "platform/fake/FakePlatform.h"
#include "system/OsVersion.h"
#include "system/PowerMan.h"
#include "system/WmiInfo.h"
#include "view/Artwork.h"
#include "view/MainWindow.h"
#include "view/QtPrompt.h"
#include "view/SmoothLabel.h"

namespace hibernest {
namespace {

// Fixture for the window without a need for keyboard focus: clicks are sent straight to a widget,
// so an exposed window is enough. A test adds its disks, calls Open, acts on a widget or on the
// model, and checks the other side.
class MainWindowTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The window holds a reference to the form, so it has to go first.
    window.reset();
    form.reset();
    testing::ReleaseSharedInstances();
  }

  // Kept apart from Open so that a test can still change a disk in between; it must run before
  // Open, where the form is made.
  void AddDisks(int count) {
    for (int n = 0; n < count; ++n) {
      fakes.disks.AddFixedDisk(n).AddPartition(1, 100 * 1024);
    }
  }
  void Open() {
    form = std::make_unique<TMainForm>(fakes.platform);
    window = std::make_unique<MainWindow>(*form);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  // A control without a widget and a widget of another type both give null; the check puts the
  // control's name into the failure message.
  template <typename Widget = QWidget>
  Widget* W(const TControl& control) const {
    auto* widget = dynamic_cast<Widget*>(window->WidgetOf(control));
    EXPECT_NE(widget, nullptr) << control.Name;
    return widget;
  }
  // Reads the text from the widget, not from the model, so it proves that a change has arrived on
  // screen.
  QString Caption(const TSmoothLabel& label) const { return W<SmoothLabel>(label)->Caption(); }
  void ClickPicture(const TImage& image) {
    QTest::mouseClick(W(image), Qt::LeftButton, {}, W(image)->rect().center());
  }

  FakePlatform fakes;
  std::unique_ptr<TMainForm> form;
  std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, WindowAndControlsSitWhereTheFormSays) {
  AddDisks(1);
  Open();
  EXPECT_EQ(window->windowTitle(), "Vantor - Intel Rapid Start");
  EXPECT_EQ(window->size(), QSize(700, 349));
  // Equal limits mean the user cannot resize the window.
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);

  // Positions relative to the client area, through the nested panels.
  const auto at = [this](const TControl& control) {
    // mapTo adds up the offsets of all panels in between, so the numbers below are window
    // coordinates. The disk slots are 140 wide, for example: the second begins at 168 and the
    // third at 168 + 140 = 308.
    return QRect(W(control)->mapTo(window.get(), QPoint(0, 0)), W(control)->size());
  };
  EXPECT_EQ(at(form->StatusLabel), QRect(8, 83, 460, 27));
  EXPECT_EQ(at(form->NoteLabel), QRect(8, 110, 460, 13));
  EXPECT_EQ(at(form->SizeNoteLabel), QRect(276, 307, 216, 40));
  EXPECT_EQ(at(form->Disk1Image), QRect(168, 123, 140, 150));
  EXPECT_EQ(at(form->Disk2Label), QRect(308, 273, 140, 30));
  EXPECT_EQ(at(form->RightButton), QRect(452, 281, 16, 16));
  EXPECT_EQ(at(form->PartSizeComboBox), QRect(136, 313, 80, 25));
  EXPECT_EQ(at(form->CreateButton), QRect(496, 311, 80, 30));
  EXPECT_EQ(at(form->DescriptionListBox), QRect(472, 243, 220, 56));
  // The output control is never shown; its widget is made when output first comes.
  EXPECT_EQ(window->WidgetOf(form->ConsoleRichEdit), nullptr);

  auto* sizes = W<QComboBox>(form->PartSizeComboBox);
  ASSERT_EQ(sizes->count(), 3);
  EXPECT_EQ(sizes->itemText(2), "8 GB");
  // The entry carries its size in MB beside the text: 8 * 1024 = 8192.
  EXPECT_EQ(sizes->itemData(2).toInt(), 8192);
  auto* help = W<QListWidget>(form->DescriptionListBox);
  ASSERT_EQ(help->count(), 14);
  EXPECT_TRUE(help->item(0)->font().bold());
  EXPECT_EQ(help->item(0)->foreground().color(), QColor(0, 0, 255));
  EXPECT_EQ(help->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

// A question in front of the window runs a loop of its own: a window closed meanwhile (a stop
// signal, a measurement that ends at the first frame) must end it, or the program would stay
// alive without a window.
TEST_F(MainWindowTest, ClosingTheWindowAnswersTheQuestionInFrontOfItNo) {
  AddDisks(1);
  Open();
  QTimer::singleShot(0, window.get(), [this] { window->close(); });
  QtPrompt prompt;
  EXPECT_EQ(prompt.AskYesNoWarning("Restart", "Restart now?"), PromptAnswer::No);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowTest, ClickingADiskPictureChoosesItAndRaisesItsFrame) {
  AddDisks(3);
  Open();
  EXPECT_EQ(Caption(form->StatusLabel), "Disk 0: FAKE DISK 0");
  EXPECT_EQ(Caption(form->Disk2Label), "Disk2");
  EXPECT_TRUE(W(form->CreateButton)->isEnabled());
  EXPECT_FALSE(W(form->DeleteButton)->isEnabled());
  EXPECT_EQ(W<QAbstractButton>(form->CreateButton)->text(), "Create");
  // Taken while disk 0 is chosen, so the third panel is still without its raised frame; the
  // picture after the click has to differ.
  const QImage before = W(form->SubDisk2Panel)->grab().toImage();

  ClickPicture(form->Disk2Image);

  EXPECT_EQ(form->DiskIndex, 2);
  EXPECT_EQ(Caption(form->StatusLabel), "Disk 2: FAKE DISK 2");
  EXPECT_NE(W(form->SubDisk2Panel)->grab().toImage(), before) << "the raised frame is drawn";
  EXPECT_EQ(W(form->Disk2Image)->toolTip(), "Disk 2: FAKE DISK 2\n256.0 GB");
}

TEST_F(MainWindowTest, HoldingStateAndEmptySlotsShowAsTheModelSays) {
  AddDisks(2);
  // Starts at 204800, well past the first partition, which ends near 102400. The 4096 is in MB and
  // comes back below as "4 GB". With this partition present the window opens on disk 1, with
  // Delete in place of Create.
  fakes.disks.FindDisk(1)->AddPartition(200 * 1024, 4096, 0x84);
  Open();
  EXPECT_FALSE(W(form->PartSizeComboBox)->isEnabled());
  EXPECT_FALSE(W(form->CreateButton)->isEnabled());
  EXPECT_TRUE(W(form->DeleteButton)->isEnabled());
  EXPECT_EQ(W<QComboBox>(form->PartSizeComboBox)->currentText(), "4 GB");
  // Two disks leave the third slot empty, and with nothing to scroll to the arrow is hidden as
  // well.
  EXPECT_FALSE(W(form->Disk2Image)->isVisible());
  EXPECT_FALSE(W(form->Disk2Label)->isVisible());
  EXPECT_FALSE(W(form->RightButton)->isVisible());

  // While a disk holds the partition the choice is fixed, so clicking the other disk leaves disk 1
  // in the status line.
  ClickPicture(form->Disk0Image);
  EXPECT_EQ(Caption(form->StatusLabel), "Disk 1: FAKE DISK 1");
}

TEST_F(MainWindowTest, ArrowsScrollTheStrip) {
  AddDisks(4);
  Open();
  ASSERT_TRUE(W(form->RightButton)->isVisible());
  // One step is the whole way for four disks in three slots: the strip now shows disks 1 to 3, so
  // the right arrow goes and the left one comes.
  QTest::mouseClick(W(form->RightButton), Qt::LeftButton);
  EXPECT_EQ(Caption(form->Disk0Label), "Disk1");
  EXPECT_FALSE(W(form->RightButton)->isVisible());
  EXPECT_TRUE(W(form->LeftButton)->isVisible());
}

TEST_F(MainWindowTest, FailedCreateNoteAndSizeChoiceReachTheWidgets) {
  AddDisks(1);
  Open();
  form->StatusText = "Creating.....Failed.";
  form->UpdateControls();  // the model announces the change itself
  EXPECT_TRUE(W(form->NoteLabel)->isVisible());
  EXPECT_EQ(Caption(form->StatusLabel), "Disk 0: FAKE DISK 0, Creating.....Failed.");

  // Picking a size in the list is the model's new choice, and the size note follows it.
  form->PhysicalMemorySize = 8192;
  auto* sizes = W<QComboBox>(form->PartSizeComboBox);
  // Sends the signal a user's pick would send. Setting the box's current index from code would not
  // send it, and the model would hear nothing.
  sizes->activated(1);
  EXPECT_EQ(form->PartSizeComboBox.ItemIndex, 1);
  EXPECT_TRUE(W(form->SizeNoteLabel)->isVisible());
  EXPECT_EQ(W<QLabel>(form->SizeNoteLabel)->text(),
            "4 GB is below the 8 GB of memory.\nRapid Start needs at least the memory:\n"
            "hibernest --create --size 8192");
  // 8192 MB equals the memory set above, and the note is only for sizes below it.
  sizes->activated(2);
  EXPECT_EQ(form->PartSizeComboBox.ItemIndex, 2);
  EXPECT_FALSE(W(form->SizeNoteLabel)->isVisible());
}

TEST_F(MainWindowTest, TimersRunTheModelsHandlers) {
  AddDisks(1);
  Open();
  int ticks = 0;
  // The handler stops its own timer on the second tick, which tests that the model can switch a
  // timer off from inside the handler.
  form->StatusTimer.OnTimer = [&] {
    if (++ticks == 2) form->StatusTimer.Enabled = false;
  };
  form->StatusTimer.Interval = 5;
  form->StatusTimer.Enabled = true;
  // The fields were set directly on the model, so Refresh is what takes the interval and the
  // enabled state to the Qt timer.
  window->Refresh();
  QTimer* timer = window->TimerOf(form->StatusTimer);
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 5);
  EXPECT_FALSE(window->TimerOf(form->CreateTimer)->isActive());
  EXPECT_EQ(window->TimerOf(form->CreateTimer)->interval(), 1000);

  // Waits for the Qt timer to stop, not for a count. The count of 2 afterwards shows that no tick
  // came after the stop.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !timer->isActive(); }, 2000));
  EXPECT_EQ(ticks, 2);
}

TEST_F(MainWindowTest, OutputControlTakesTextInPiecesThatSplitCharacters) {
  AddDisks(1);
  Open();
  const std::string text = "Fertig: Größe\n";
  // find gives the letter's first byte, at 10, so the cut is at 11 and the first piece ends in
  // half a character. Decoding each piece alone would spoil the letter, so the rest must be held
  // until the next piece.
  const std::size_t split = text.find("ö") + 1;  // inside the two bytes of the letter
  form->ConsoleRichEdit.Append(text.substr(0, split));
  form->ConsoleRichEdit.Append(text.substr(split));
  // Looked up only now, because this widget does not exist before the first Append.
  auto* console = W<QPlainTextEdit>(form->ConsoleRichEdit);
  EXPECT_EQ(console->toPlainText(), QString::fromUtf8(text));
  EXPECT_FALSE(console->isVisible());
  EXPECT_EQ(console->geometry(), QRect(344, 307, 98, 30));
}

TEST_F(MainWindowTest, FontsAreRealAndSizedInPixels) {
  AddDisks(1);
  Open();
  // QFontInfo tells which font was really found, while the widget's font only tells what was asked
  // for.
  const QFontInfo status(W(form->StatusLabel)->font());
  EXPECT_TRUE(QStringList({"Tahoma", "Liberation Sans", "DejaVu Sans"}).contains(status.family()))
      << status.family().toStdString();
  EXPECT_EQ(status.pixelSize(), 19);
  EXPECT_EQ(QFontInfo(W(form->NoteLabel)->font()).pixelSize(), 11);
}

TEST_F(MainWindowTest, GrabbedWindowShowsTheArtwork) {
  AddDisks(1);
  Open();
  const QImage shot = window->grab().toImage();
  ASSERT_EQ(shot.size(), QSize(700, 349));
  // The header band of the background is dark blue; the disk picture is drawn
  // in the middle of the first slot.
  const QColor header = shot.pixelColor(20, 30);
  EXPECT_GT(header.blue(), header.red() + 40);
  // (70, 75) is the middle of a picture 140 wide and 150 high. The point it is compared with, x =
  // 20, lies left of the strip, on bare background.
  const QPoint diskCentre = W(form->Disk0Image)->mapTo(window.get(), QPoint(70, 75));
  EXPECT_NE(shot.pixelColor(diskCentre), shot.pixelColor(QPoint(20, 200)));
  const Artwork artwork = Artwork::Load();
  // The background is one row higher than the 349 of the window.
  EXPECT_EQ(artwork.Background.size(), QSize(700, 350));
  EXPECT_EQ(artwork.Illustration.size(), QSize(220, 177));
  EXPECT_EQ(artwork.Disk.size(), QSize(128, 128));
}

}  // namespace
}  // namespace hibernest
