/*
 * Shows the form's model in Qt widgets and feeds user input and timer ticks back into it. The
 * constructor makes the widgets parents first, files them in lists by kind, connects their signals
 * and ends with a first Refresh. From then on a click, a choice or a tick goes through Deliver,
 * which runs the model's handler and then Refresh; the model can also ask for a Refresh through
 * OnRefresh. Showing, the first paint and closing each have steps that must come in a set order,
 * so some are put off to the event loop with timers of 0 ms. The callbacks keep references into
 * the form, so the form has to outlive the window.
 */
#include "view/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>
#include <optional>

#include "view/Fonts.h"
#include "view/GlassButton.h"
#include "view/PanelWidget.h"
#include "view/PictureWidget.h"
#include "view/PlainLabel.h"
#include "view/ScreenReader.h"
#include "view/SmoothLabel.h"

namespace hibernest {
namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

QRect RectOf(const TBounds& bounds) {
  return QRect(bounds.Left, bounds.Top, bounds.Width, bounds.Height);
}

// The Disabled group is left alone, so a disabled widget keeps the greyed text of its palette.
void SetTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Active, role, color);
    palette.setColor(QPalette::Inactive, role, color);
  }
  widget->setPalette(palette);
}

Qt::WindowFlags FlagsOf(const TFormFrame& frame) {
  // CustomizeWindowHint turns off the default decorations, so the title bar gets just the parts
  // named here and below.
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (frame.MinimizeButton) flags |= Qt::WindowMinimizeButtonHint;
  if (frame.MaximizeButton) flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}

// A key that is not the strip's gives nullopt, which makes the OnKey handler of MakeDiskPicture
// return false.
std::optional<TMainForm::TStripKey> StripKeyOf(int key) {
  switch (key) {
    case Qt::Key_Left:
      return TMainForm::TStripKey::Previous;
    case Qt::Key_Right:
      return TMainForm::TStripKey::Next;
    case Qt::Key_Home:
      return TMainForm::TStripKey::First;
    case Qt::Key_End:
      return TMainForm::TStripKey::Last;
    default:
      return std::nullopt;
  }
}

}  // namespace

template <typename Widget>
Widget* MainWindow::Make(TControl& control) {
  // The parent's widget must have been made before: at() throws std::out_of_range if it is not in
  // the map.
  QWidget* parent = control.Parent == nullptr ? this : Widgets_.at(control.Parent);
  auto* widget = new Widget(parent);
  widget->setObjectName(Text(control.Name));
  widget->setGeometry(RectOf(control.Bounds));
  Widgets_[&control] = widget;
  return widget;
}

MainWindow::MainWindow(TMainForm& form, const Artwork& artwork)
    : QWidget(nullptr, FlagsOf(form.Frame)), Form_(form) {
  const TFormFrame& frame = form.Frame;
  setObjectName(QStringLiteral("MainForm"));
  InstallScreenReaderFactory();
  setFont(FontOf(frame.Font));
  if (frame.Sizeable) {
    resize(frame.ClientWidth, frame.ClientHeight);
  } else {
    setFixedSize(frame.ClientWidth, frame.ClientHeight);
  }

  // Widgets are made in the order of the form resource: later ones lie on top.
  const auto picture = [this, &artwork](TImage& image) {
    auto* widget = Make<PictureWidget>(image);
    widget->SetPicture(artwork.PixmapOf(image.Picture), image.Center);
    // `image` is a reference to the form's own control, so capturing it stays valid after this
    // helper has returned.
    widget->OnClick = [this, &image] { Deliver([&image] { image.Click(); }); };
    Images_.emplace_back(&image, widget);
  };
  const auto panel = [this](TPanel& control) {
    Panels_.emplace_back(&control, Make<PanelWidget>(control));
  };
  const auto smoothLabel = [this](TSmoothLabel& label) {
    auto* widget = Make<SmoothLabel>(label);
    widget->setFont(FontOf(label.Font));
    widget->SetPlace(label.Place);
    SmoothLabels_.emplace_back(&label, widget);
  };
  const auto button = [this](TGlassButton& control) {
    auto* widget = Make<GlassButton>(control);
    widget->setFont(FontOf(control.Font));
    widget->SetLook(ColorOf(control.Color), control.CornerRadius, control.Symbol,
                    ColorOf(control.SymbolColor));
    SetTextColor(widget, ColorOf(control.Font.Color));
    connect(widget, &QAbstractButton::clicked, this,
            [this, &control] { Deliver([&control] { control.Click(); }); });
    Buttons_.emplace_back(&control, widget);
    Focusable_.emplace_back(&control, widget);
    Named_.emplace_back(&control, widget);
  };
  // Call this only after the control's widget was made, and only for a widget class that derives
  // from Described: the lookup or the cast throws otherwise.
  const auto described = [this](TControl& control) {
    auto* widget = Widgets_.at(&control);
    dynamic_cast<Described&>(*widget).Describe = [this, &control] {
      return Form_.AccessibleOf(control);
    };
    // The state stored here is what the first ApplyScreenReaderState compares with.
    Described_.push_back({&control, widget, Form_.AccessibleOf(control)});
  };
  const auto label = [this, &described](TLabel& control) {
    auto* widget = Make<PlainLabel>(control);
    widget->setTextFormat(Qt::PlainText);
    widget->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    widget->setFont(FontOf(control.Font));
    SetTextColor(widget, ColorOf(control.Font.Color));
    Labels_.emplace_back(&control, widget);
    described(control);
  };

  picture(form.MainImage);
  picture(form.Image1);
  panel(form.Panel1);
  panel(form.TopPanel);
  smoothLabel(form.StatusLabel);
  described(form.StatusLabel);
  label(form.NoteLabel);
  panel(form.DiskPanel);
  described(form.DiskPanel);
  panel(form.LeftPanel);
  button(form.LeftButton);
  // Within a slot the order matters too: MakeDiskPicture and `described` look up the widget that
  // `picture` has just made.
  for (const TMainForm::TDiskSlot& slot : form.DiskSlots()) {
    panel(slot.Panel);
    smoothLabel(slot.Label);
    panel(slot.Frame);
    picture(slot.Image);
    MakeDiskPicture(slot.Image);
    described(slot.Image);
  }
  panel(form.RightPanel);
  button(form.RightButton);
  panel(form.PartSizePanel);
  smoothLabel(form.AdvSmoothLabel1);

  const TSmoothComboBox& sizes = form.PartSizeComboBox;
  SizeBox_ = Make<QComboBox>(form.PartSizeComboBox);
  SizeBox_->setFont(FontOf(sizes.Font));
  // This delegate draws a row from its font, foreground and size hint roles, which the loop below
  // and Refresh set.
  SizeBox_->setItemDelegate(new QStyledItemDelegate(SizeBox_));
  for (const TComboItem& item : sizes.Items) {
    SizeBox_->addItem(Text(item.Caption), item.Tag);
    const int row = SizeBox_->count() - 1;
    SizeBox_->setItemData(row, FontOf(item.Font), Qt::FontRole);
    SizeBox_->setItemData(row, QSize(sizes.DropDownWidth, sizes.ItemHeight), Qt::SizeHintRole);
  }
  // The check avoids a division by zero. Part of a row is dropped: a height of 100 with rows of 30
  // shows 3.
  if (sizes.ItemHeight > 0) SizeBox_->setMaxVisibleItems(sizes.DropDownHeight / sizes.ItemHeight);
  SizeBox_->view()->setMinimumWidth(sizes.DropDownWidth);
  // `activated` comes from a choice of the user, not from setCurrentIndex, so a Refresh does not
  // come back here as a new choice.
  connect(SizeBox_, &QComboBox::activated, this,
          [this](int index) { Deliver([this, index] { Form_.PartSizeComboBox.Choose(index); }); });
  Focusable_.emplace_back(&form.PartSizeComboBox, SizeBox_);
  Named_.emplace_back(&form.PartSizeComboBox, SizeBox_);
  label(form.SizeNoteLabel);

  button(form.CreateButton);
  button(form.DeleteButton);

  const TSmoothListBox& help = form.DescriptionListBox;
  Description_ = Make<QListWidget>(form.DescriptionListBox);
  Description_->setSelectionMode(QAbstractItemView::NoSelection);
  Description_->setUniformItemSizes(true);
  Description_->setFrameShape(QFrame::NoFrame);
  Description_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  Description_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Description_->setVerticalScrollBarPolicy(help.ScrollIndicatorAlways ? Qt::ScrollBarAlwaysOn
                                                                      : Qt::ScrollBarAsNeeded);
  QPalette listPalette = Description_->palette();
  // An alpha of 200 out of 255 lets what lies behind the list show through a little.
  listPalette.setColor(QPalette::Base, QColor(255, 255, 255, 200));
  Description_->setPalette(listPalette);
  for (const TListItem& line : help.Items) {
    auto* item = new QListWidgetItem(Text(line.Caption), Description_);
    item->setFont(FontOf(line.Font));
    item->setForeground(ColorOf(line.Font.Color));
    item->setSizeHint(QSize(help.Bounds.Width, help.ItemHeight));
    // Without ItemIsSelectable and ItemIsEditable a line can only be read.
    item->setFlags(Qt::ItemIsEnabled);
  }
  Focusable_.emplace_back(&form.DescriptionListBox, Description_);
  Named_.emplace_back(&form.DescriptionListBox, Description_);

  // Output arrives in pieces that may split a character; the decoder keeps the rest.
  form.ConsoleRichEdit.OnAppend = [this](std::string_view appended) {
    QPlainTextEdit* console = Console();
    // insertPlainText writes at the cursor, which the widget may have elsewhere, so it goes to the
    // end first.
    console->moveCursor(QTextCursor::End);
    // If one piece ends with the byte C3 and the next starts with A9, the decoder holds C3 back
    // and then gives one "é".
    console->insertPlainText(
        ConsoleDecoder_(QByteArrayView(appended.data(), static_cast<qsizetype>(appended.size()))));
  };

  for (TTimer* timer : {&form.CreateTimer, &form.DeleteTimer, &form.StatusTimer}) MakeTimer(*timer);

  // Set only now, because Refresh uses SizeBox_ and the timers and needs them to exist.
  form.OnRefresh = [this] { Refresh(); };
  Refresh();
  qApp->installEventFilter(this);
}

// The form lives on after the window, and its callbacks hold `this`; they are emptied so that the
// model can't call into a destroyed window. Removing the filter again after ShowFocusCues did so
// has no effect.
MainWindow::~MainWindow() {
  qApp->removeEventFilter(this);
  Form_.OnRefresh = nullptr;
  Form_.ConsoleRichEdit.OnAppend = nullptr;
}

// The cast relies on `picture` having made a PictureWidget for this image.
void MainWindow::MakeDiskPicture(TImage& image) {
  auto* widget = static_cast<PictureWidget*>(Widgets_.at(&image));
  widget->setCursor(Qt::PointingHandCursor);
  widget->OnKey = [this](int key) {
    const std::optional<TMainForm::TStripKey> stripKey = StripKeyOf(key);
    if (!stripKey) return false;
    Deliver([this, stripKey] { Form_.DiskStripKey(*stripKey); });
    FocusDiskStrip();  // the choice may have moved to another place
    return true;
  };
  Focusable_.emplace_back(&image, widget);
}

void MainWindow::FocusDiskStrip() {
  // Without a disk the window itself keeps the focus, and Tab goes on from there.
  const TImage* stop = Form_.DiskStripStop();
  QWidget* target = stop != nullptr ? Widgets_.at(stop) : static_cast<QWidget*>(this);
  target->setFocus(Qt::TabFocusReason);
}

// Runs on each Refresh, since the model's order can change. A control that is not in the order
// loses its focus policy; each one in it must have a widget, or at() throws. Tab order is set in
// pairs: A, B, C gives (A, B), then (B, C), and an order of one needs no pair.
void MainWindow::ApplyFocusOrder() {
  const std::vector<TControl*> order = Form_.FocusOrder();
  for (const auto& [control, widget] : Focusable_) {
    const bool stop = std::find(order.begin(), order.end(), control) != order.end();
    // The help text is reached by Tab only: a click on it marks no line.
    const Qt::FocusPolicy taking = widget == Description_ ? Qt::TabFocus : Qt::StrongFocus;
    widget->setFocusPolicy(stop ? taking : Qt::NoFocus);
  }
  for (std::size_t i = 1; i < order.size(); ++i) {
    setTabOrder(Widgets_.at(order[i - 1]), Widgets_.at(order[i]));
  }
}

void MainWindow::ApplyScreenReaderState() {
  for (const auto& [control, widget] : Named_) {
    const QString name = Text(Form_.AccessibleOf(*control).Name);
    // Refresh runs after each timer tick, so the name is set only when it differs; a screen reader
    // is told of a name that is set.
    if (widget->accessibleName() != name) widget->setAccessibleName(name);
  }
  for (DescribedWidget& described : Described_) {
    const TAccessible now = Form_.AccessibleOf(*described.Control);
    AnnounceChange(described.Widget, described.Last, now);
    // Stored after the announcement, so the next change is measured from what was told last.
    described.Last = now;
  }
}

// This goes one way: the cues are never hidden again, and the filter, having done its work, no
// longer sees the application's events.
void MainWindow::ShowFocusCues() {
  FocusCues_ = true;
  qApp->removeEventFilter(this);
  for (const auto& [button, widget] : Buttons_) widget->SetFocusCues(true);
  for (const auto& [image, widget] : Images_) widget->SetFocusCues(true);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // Windows' rule for keyboard cues: hidden until the keyboard is first used.
  if (!FocusCues_ && event->type() == QEvent::KeyPress) {
    const auto* widget = qobject_cast<QWidget*>(watched);
    // Qt also sends a key press to the QWindow, which is no QWidget and is passed over here. Keys
    // typed in a dialog don't count either, as their window() is the dialog.
    if (widget != nullptr && widget->window() == this) ShowFocusCues();
  }
  // The key itself is not consumed, so the first press still does its normal work.
  return QWidget::eventFilter(watched, event);
}

QPlainTextEdit* MainWindow::Console() {
  if (Console_ == nullptr) {
    TRichEdit& output = Form_.ConsoleRichEdit;
    Console_ = Make<QPlainTextEdit>(output);
    Console_->setReadOnly(true);
    Console_->setVerticalScrollBarPolicy(output.VerticalScrollBar ? Qt::ScrollBarAlwaysOn
                                                                  : Qt::ScrollBarAlwaysOff);
    // A child made after its parent was shown stays hidden until it is told otherwise, so its
    // visibility is set here.
    Console_->setVisible(output.Visible);
  }
  return Console_;
}

// The timer is not started here; Refresh gives it its interval and starts it once the model
// enables it.
void MainWindow::MakeTimer(TTimer& timer) {
  auto* qtTimer = new QTimer(this);
  qtTimer->setObjectName(Text(timer.Name));
  connect(qtTimer, &QTimer::timeout, this, [this, &timer] { Deliver([&timer] { timer.Fire(); }); });
  Timers_[&timer] = qtTimer;
}

// Null for a control without a widget, such as the console before Console() has first run.
QWidget* MainWindow::WidgetOf(const TControl& control) const {
  const auto found = Widgets_.find(&control);
  return found == Widgets_.end() ? nullptr : found->second;
}

QTimer* MainWindow::TimerOf(const TTimer& timer) const {
  const auto found = Timers_.find(&timer);
  return found == Timers_.end() ? nullptr : found->second;
}

void MainWindow::Deliver(const std::function<void()>& handler) {
  handler();
  Refresh();
}

void MainWindow::Refresh() {
  setWindowTitle(Text(Form_.Frame.Caption));
  // Made before the loop over Widgets_, so that a console that has just become visible gets its
  // state in this same pass.
  if (Form_.ConsoleRichEdit.Visible) Console();
  if (Console_ != nullptr && Form_.ConsoleRichEdit.Length() == 0 &&
      !Console_->document()->isEmpty()) {
    Console_->clear();  // the model cleared its text
    // Drops the half character that the cleared output may have ended with; it would otherwise
    // spoil the start of the next output.
    ConsoleDecoder_.resetState();
  }
  for (const auto& [control, widget] : Widgets_) {
    if (widget->geometry() != RectOf(control->Bounds)) widget->setGeometry(RectOf(control->Bounds));
    widget->setVisible(control->Visible);
    widget->setEnabled(control->Enabled);
  }
  for (const auto& [image, widget] : Images_) {
    widget->setToolTip(image->ShowHint ? Text(image->Hint) : QString());
  }
  for (const auto& [panel, widget] : Panels_) widget->SetBevel(panel->BevelOuter);
  for (const auto& [label, widget] : SmoothLabels_) {
    widget->SetCaption(Text(label->Caption));
    widget->SetGradient(ColorOf(label->GradientTop), ColorOf(label->GradientBottom));
  }
  for (const auto& [button, widget] : Buttons_) widget->setText(Text(button->Caption));
  for (const auto& [label, widget] : Labels_) widget->setText(Text(label->Caption));

  const TSmoothComboBox& sizes = Form_.PartSizeComboBox;
  {
    // Keeps the box from reporting the model's own index back as a change. The inner block ends
    // the silence right after.
    const QSignalBlocker quiet(SizeBox_);
    SizeBox_->setCurrentIndex(sizes.ItemIndex);
  }
  for (std::size_t i = 0; i < sizes.Items.size(); ++i) {
    SizeBox_->setItemData(static_cast<int>(i), ColorOf(sizes.Items[i].Font.Color),
                          Qt::ForegroundRole);
  }
  // With no item chosen (an index of -1) the box keeps the text colour it had.
  if (sizes.ItemIndex >= 0 && static_cast<std::size_t>(sizes.ItemIndex) < sizes.Items.size()) {
    SetTextColor(SizeBox_,
                 ColorOf(sizes.Items[static_cast<std::size_t>(sizes.ItemIndex)].Font.Color));
  }

  ApplyFocusOrder();
  // Comes after the widgets were updated, so a screen reader that reacts to a change finds the new
  // state on them.
  ApplyScreenReaderState();

  for (const auto& [timer, qtTimer] : Timers_) {
    // Setting the interval of a running QTimer starts its wait anew, and so does start(). Without
    // these checks a timer of 1000 ms would never fire while another one causes a Refresh every
    // 200 ms.
    if (qtTimer->interval() != static_cast<int>(timer->Interval)) {
      qtTimer->setInterval(static_cast<int>(timer->Interval));
    }
    if (timer->Enabled && !qtTimer->isActive()) qtTimer->start();
    if (!timer->Enabled && qtTimer->isActive()) qtTimer->stop();
  }
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Qt sends a show event again when the window is restored after being minimized; the model's
  // FormShow must run just once.
  if (Shown_) return;
  Shown_ = true;
  Form_.FormShow();
  Refresh();
  FocusDiskStrip();
  // Where an administrator refused the rights, the window stands with its reason
  // first; then the question whether to ask again comes in front of it.
  if (!Form_.AccessRefusal.empty()) {
    // A timer of 0 ms lets the show event finish before the question opens. While the refusal
    // stands, paintEvent leaves TellStartNews to this path.
    QTimer::singleShot(0, this, [this] {
      Form_.AskForDiskRights();
      Refresh();
      FocusDiskStrip();
      Form_.TellStartNews();
    });
  }
  // A change an earlier run left cut off, or a table's copies apart, is told (or the way out
  // asked) once the window stands: after its first frame (paintEvent).
  if (Form_.Frame.ScreenCenter) {
    // Centres by the size known so far; WatchForFrame corrects the place once the frame has been
    // added.
    CenterOnScreen();
    WatchForFrame();
  }
}

void MainWindow::WatchForFrame() {
  // The frame's size is known only some time after the window was mapped.
  constexpr int kChecks = 20;
  constexpr int kCheckIntervalMs = 50;
  FrameWatch_ = new QTimer(this);
  FrameWatch_->setInterval(kCheckIntervalMs);
  connect(FrameWatch_, &QTimer::timeout, this, [this] {
    // Until the frame is known, both sizes are equal. The watch ends with the first difference, or
    // after 20 checks of 50 ms, about one second, where no frame ever comes.
    const bool framed = frameGeometry().size() != size();
    if (framed) CenterOnScreen();
    if (framed || ++FrameChecks_ >= kChecks) FrameWatch_->stop();
  });
  FrameWatch_->start();
}

void MainWindow::CenterOnScreen() {
  const QScreen* screen = this->screen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QSize outer = frameGeometry().size();
  // The area's own corner is added because it need not be at 0, 0. On an area of 1920 x 1040 at 0,
  // 0 an outer size of 720 x 400 goes to 600, 320.
  move(area.left() + (area.width() - outer.width()) / 2,
       area.top() + (area.height() - outer.height()) / 2);
}

void MainWindow::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (FirstFramePainted_) return;
  // Set before the call is queued, so a second paint that comes first does not queue another.
  FirstFramePainted_ = true;
  // The children paint in the same pass; the calls come once the frame is out.
  QTimer::singleShot(0, this, [this] {
    if (OnFirstFrame) OnFirstFrame();
    // Not where the window was closed meanwhile (a measurement that ends at the first frame).
    if (isVisible() && Form_.AccessRefusal.empty()) Form_.TellStartNews();
  });
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A question in front of the window (the restart, the way out of a change cut off) runs a
  // loop of its own, which would keep the program alive without its window: it goes first,
  // answered No.
  for (QWidget* question = QApplication::activeModalWidget(); question != nullptr;) {
    // Nested questions go one by one, the front one first. The loop gives up if a question refuses
    // to close or is still the active one afterwards, since it would otherwise never end.
    if (!question->close()) break;
    QWidget* next = QApplication::activeModalWidget();
    if (next == question) break;
    question = next;
  }
  // The model hears of the closing only after the questions are gone, and can't prevent it: the
  // event is accepted in any case.
  Form_.FormClose();
  event->accept();
}

}  // namespace hibernest
