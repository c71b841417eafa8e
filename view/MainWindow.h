#pragma once

#include <QStringDecoder>
#include <QWidget>
#include <functional>
#include <map>
#include <vector>

#include "app/MainForm.h"
#include "view/Artwork.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QTimer;

namespace hibernest {

class GlassButton;
class PanelWidget;
class PictureWidget;
class SmoothLabel;

// The main window on Qt Widgets. It makes one widget per control of the model,
// at the control's place and size, hands the user's clicks and the timers'
// ticks to the model, and brings every widget up to the model's state in one
// place, Refresh, after each of them. It decides nothing itself: the focus
// order, the disk strip's keys and what a screen reader reads come from the
// model too. The focus is drawn only after the first key press, so the window
// looks the same as ever to a user of the mouse.
class MainWindow final : public QWidget {
 public:
  // `artwork` holds the decoded pictures; by default they are decoded here.
  explicit MainWindow(TMainForm& form, const Artwork& artwork = Artwork::Load());
  ~MainWindow() override;

  // Copies the state of every control of the model into its widget and starts
  // or stops the timers to match.
  void Refresh();

  // The widget that shows `control`.
  QWidget* WidgetOf(const TControl& control) const;
  // The Qt timer that runs `timer`.
  QTimer* TimerOf(const TTimer& timer) const;

  // Called once, right after the first frame of the window was painted.
  std::function<void()> OnFirstFrame;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  // Watches the application's key presses for the first one in this window.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Places a new widget for `control` in the widget of its parent.
  template <typename Widget>
  Widget* Make(TControl& control);
  void MakeTimer(TTimer& timer);
  // Runs a handler of the model, then refreshes.
  void Deliver(const std::function<void()>& handler);
  void CenterOnScreen();
  // The output control's widget, made when it is first needed: it is never
  // shown, and making a text editor costs more than all the rest of the window.
  QPlainTextEdit* Console();
  // Centres the window once more when a window manager has put its frame
  // around it; asks a few times after the window was shown.
  void WatchForFrame();
  // Gives the focus stops of the model's order the focus, in its Tab order.
  void ApplyFocusOrder();
  // Gives names to Qt's own widgets and tells a screen reader what changed on ours.
  void ApplyScreenReaderState();
  // The focus moves to the disk strip's stop; without a disk, to the window itself.
  void FocusDiskStrip();
  void ShowFocusCues();
  // Makes the picture of a disk place take the strip's keys and read as a disk.
  void MakeDiskPicture(TImage& image);

  TMainForm& Form_;
  std::map<const TControl*, QWidget*> Widgets_;
  std::map<const TTimer*, QTimer*> Timers_;
  std::vector<std::pair<const TImage*, PictureWidget*>> Images_;
  std::vector<std::pair<const TPanel*, PanelWidget*>> Panels_;
  std::vector<std::pair<const TSmoothLabel*, SmoothLabel*>> SmoothLabels_;
  std::vector<std::pair<const TGlassButton*, GlassButton*>> Buttons_;
  std::vector<std::pair<const TLabel*, QLabel*>> Labels_;
  // The widgets that can take the focus, and those Qt names for a screen reader.
  std::vector<std::pair<const TControl*, QWidget*>> Focusable_;
  std::vector<std::pair<const TControl*, QWidget*>> Named_;
  // Our widgets that a screen reader reads from the model, with what it read last.
  struct DescribedWidget {
    const TControl* Control;
    QWidget* Widget;
    TAccessible Last;
  };
  std::vector<DescribedWidget> Described_;
  bool FocusCues_ = false;
  QComboBox* SizeBox_ = nullptr;
  QListWidget* Description_ = nullptr;
  QPlainTextEdit* Console_ = nullptr;
  QStringDecoder ConsoleDecoder_{QStringDecoder::Utf8};
  bool Shown_ = false;
  QTimer* FrameWatch_ = nullptr;
  int FrameChecks_ = 0;
  bool FirstFramePainted_ = false;
  bool Refreshing_ = false;
};

}  // namespace hibernest
