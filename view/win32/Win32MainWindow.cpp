/*
 * Builds native windows for a TMainForm and keeps them in step with that model. The constructor
 * makes the child windows first, since filling, hints, fonts and layout all look them up in
 * Windows_. After that Deliver runs a handler on the model and calls Refresh, which carries
 * captions, places, visibility, focus and timers over to the windows and marks the shared scene
 * bitmap stale. The next child to paint has DrawScene render the whole form into that bitmap, and
 * the children after it copy their own part until something marks it stale again.
 */
#include "view/win32/Win32MainWindow.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <tuple>
#include <utility>

#include "platform/windows/WideText.h"
#include "view/win32/Win32Accessible.h"

namespace hibernest {
namespace {

constexpr const wchar_t* kFormClass = L"HibernestForm";
constexpr const wchar_t* kControlClass = L"HibernestControl";

// Both are looked up by name: systems before Windows 10 1607 lack them.
using DpiForWindowCall = UINT(WINAPI*)(HWND);
using AdjustForDpiCall = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

// Gives null when user32.dll lacks the function, so callers check the result before calling. The
// module handle is not released, because GetModuleHandleW takes no reference.
template <typename Call>
Call User32Call(const char* name) {
  return reinterpret_cast<Call>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

UINT DpiOf(HWND window) {
  // Looked up once, on the first call, and kept for the life of the program, a null result
  // included.
  static const auto dpiForWindow = User32Call<DpiForWindowCall>("GetDpiForWindow");
  if (dpiForWindow != nullptr) return dpiForWindow(window);
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  // 96 dots per inch is what Windows calls 100 percent, so a failed query counts as an unscaled
  // screen.
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// Grows a client rectangle into the outer one in place. Its left and top usually turn negative, so
// the window's size is the difference of the edges, not right and bottom alone.
void AdjustFrame(RECT& rect, DWORD style, DWORD exStyle, UINT dpi) {
  static const auto adjustForDpi = User32Call<AdjustForDpiCall>("AdjustWindowRectExForDpi");
  if (adjustForDpi != nullptr) {
    adjustForDpi(&rect, style, FALSE, exStyle, dpi);
  } else {
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
  }
}

// A child's window text: what it shows, as a static's or a button's text is,
// so that readers of the screen and other programs find it there; a control
// without words (a picture, a panel, an arrow button) keeps its name.
const std::string& WindowTextOf(const SceneItem& item) {
  const std::string* caption = nullptr;
  switch (item.Kind) {
    case ControlKind::SmoothLabel:
      caption = &static_cast<const TSmoothLabel&>(*item.Control).Caption;
      break;
    case ControlKind::Label:
      caption = &static_cast<const TLabel&>(*item.Control).Caption;
      break;
    case ControlKind::GlassButton:
      // A button with a symbol falls through to its Name, because its caption is not what it
      // shows.
      if (static_cast<const TGlassButton&>(*item.Control).Symbol == TButtonSymbol::None) {
        caption = &static_cast<const TGlassButton&>(*item.Control).Caption;
      }
      break;
    default:
      break;
  }
  // The reference points into the control itself, so it holds only as long as the control lives
  // and the string is not changed.
  return caption != nullptr ? *caption : item.Control->Name;
}

// Refresh comes here for each control that is not native, mostly with nothing changed. Comparing
// first spares the window a needless WM_SETTEXT and screen readers a needless name change.
void KeepWindowText(HWND window, const std::string& text) {
  const std::wstring wanted = WideFromUtf8(text);
  const int length = GetWindowTextLengthW(window);
  // One character more than the length leaves room for the terminating null; the resize below cuts
  // the string back to the characters really copied.
  std::wstring shown(static_cast<std::size_t>(length) + 1, L'\0');
  shown.resize(static_cast<std::size_t>(GetWindowTextW(window, shown.data(), length + 1)));
  if (shown != wanted) SetWindowTextW(window, wanted.c_str());
}

// Used both to create the window and to compute its frame; the two must agree, or the client area
// misses the size the form asks for.
DWORD FormStyle(const TFormFrame& frame) {
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  if (frame.MinimizeButton) style |= WS_MINIMIZEBOX;
  if (frame.MaximizeButton) style |= WS_MAXIMIZEBOX;
  if (frame.Sizeable) style |= WS_THICKFRAME;
  return style;
}

void RegisterClasses(WNDPROC form, WNDPROC control) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpfnWndProc = form;
  windowClass.lpszClassName = kFormClass;
  windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  RegisterClassExW(&windowClass);  // fails harmlessly when registered before
  windowClass.lpfnWndProc = control;
  windowClass.lpszClassName = kControlClass;
  windowClass.hIcon = nullptr;
  RegisterClassExW(&windowClass);
}

}  // namespace

Win32MainWindow::Win32MainWindow(TMainForm& form, const Win32Artwork& artwork,
                                 std::function<void(const std::string&)> onError)
    : Form_(form), OnError_(std::move(onError)), Scene_(Items_, artwork) {
  RegisterClasses(&Win32MainWindow::FormProcedure, &Win32MainWindow::ControlProcedure);
  // The 100 by 100 size is only provisional: the real one depends on the DPI, which is asked of
  // the window once it exists.
  Window_ = CreateWindowExW(0, kFormClass, WideFromUtf8(form.Frame.Caption).c_str(),
                            FormStyle(form.Frame), CW_USEDEFAULT, CW_USEDEFAULT, 100, 100, nullptr,
                            nullptr, GetModuleHandleW(nullptr), this);
  Dpi_ = DpiOf(Window_);
  MakeControls();
  FillNativeControls();
  MakeHints();
  ApplyFonts();
  RECT frame{0, 0, Px(form.Frame.ClientWidth), Px(form.Frame.ClientHeight)};
  AdjustFrame(frame, FormStyle(form.Frame), 0, Dpi_);
  // With a client area of 600 by 400, borders of 8 and a top edge of 31, the rectangle is -8, -31,
  // 608, 408, which makes the window 616 wide and 439 high.
  SetWindowPos(Window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The position in this list decides the system timer's id in Refresh: index 0 becomes id 1, and
  // so on.
  for (TTimer* timer : {&form.CreateTimer, &form.DeleteTimer, &form.StatusTimer}) {
    Timers_.push_back({timer});
  }
  // Hooked up only now, because Refresh looks up windows that must already have been made.
  form.OnRefresh = [this] { Refresh(); };
  Refresh();
  // Filled after the first Refresh, which skips AnnounceChanges while the map is empty. The state
  // at start is thus the base for comparison and is not announced as a change.
  for (const SceneItem& item : Items_) Announced_[item.Control] = Form_.AccessibleOf(*item.Control);
  // Keyboard cues stay hidden until the first key press; the native controls follow the same.
  SendMessageW(Window_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
}

Win32MainWindow::~Win32MainWindow() {
  // Both callbacks go before the window does: the form may outlive this object, and destroying the
  // window sends messages that could still lead to them.
  Form_.OnRefresh = nullptr;
  OnClosed = nullptr;
  // The window may be gone already when the user has closed it.
  if (IsWindow(Window_)) DestroyWindow(Window_);
  // Deleted after the windows, since the combo box and the list box hold these fonts until they
  // are destroyed.
  for (const auto& [key, font] : Fonts_) DeleteObject(font);
  if (SceneBitmap_ != nullptr) DeleteObject(SceneBitmap_);
}

// A parent has to be made before its children, since Make looks it up with at(), which throws for
// a control without a window.
void Win32MainWindow::MakeControls() {
  TMainForm& form = Form_;
  // Children are made in the order of the form resource: later ones lie on top.
  Make(form.MainImage, ControlKind::Picture);
  Make(form.Image1, ControlKind::Picture);
  Make(form.Panel1, ControlKind::Panel);
  Make(form.TopPanel, ControlKind::Panel);
  Make(form.StatusLabel, ControlKind::SmoothLabel);
  Make(form.NoteLabel, ControlKind::Label);
  Make(form.DiskPanel, ControlKind::Panel);
  Make(form.LeftPanel, ControlKind::Panel);
  Make(form.LeftButton, ControlKind::GlassButton);
  for (const TMainForm::TDiskSlot& slot : form.DiskSlots()) {
    Make(slot.Panel, ControlKind::Panel);
    Make(slot.Label, ControlKind::SmoothLabel);
    Make(slot.Frame, ControlKind::Panel);
    Make(slot.Image, ControlKind::Picture);
  }
  Make(form.RightPanel, ControlKind::Panel);
  Make(form.RightButton, ControlKind::GlassButton);
  Make(form.PartSizePanel, ControlKind::Panel);
  Make(form.AdvSmoothLabel1, ControlKind::SmoothLabel);
  Make(form.PartSizeComboBox, ControlKind::Native, L"COMBOBOX",
       CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP);
  Make(form.SizeNoteLabel, ControlKind::Label);
  Make(form.CreateButton, ControlKind::GlassButton);
  Make(form.DeleteButton, ControlKind::GlassButton);
  // With LBS_DISABLENOSCROLL the scroll bar stays in view, greyed, when the lines all fit;
  // otherwise the list box hides it.
  const DWORD scrollBar = form.DescriptionListBox.ScrollIndicatorAlways ? LBS_DISABLENOSCROLL : 0;
  Make(form.DescriptionListBox, ControlKind::Native, L"LISTBOX",
       LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOSEL | LBS_NOINTEGRALHEIGHT | WS_VSCROLL |
           scrollBar);
}

// Without a window class the child gets our own class and the control as its creation parameter; a
// system class gets null there. The child starts hidden and without size: LayOut places it and
// Refresh shows it. Its id is its index in Items_ plus one, so the first child has id 1.
HWND Win32MainWindow::Make(TControl& control, ControlKind kind, const wchar_t* windowClass,
                           DWORD style) {
  HWND parent = control.Parent == nullptr ? Window_ : Windows_.at(control.Parent);
  const bool native = windowClass != nullptr;
  HWND child =
      CreateWindowExW(0, native ? windowClass : kControlClass, WideFromUtf8(control.Name).c_str(),
                      WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | style, 0, 0, 0, 0, parent,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(Items_.size() + 1)),
                      GetModuleHandleW(nullptr), native ? nullptr : &control);
  // A later sibling lies on top, as in the form.
  SetWindowPos(child, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  Windows_[&control] = child;
  Items_.push_back({&control, kind});
  return child;
}

// Neither control has a sorting style, so rows keep the order of the model's items. Refresh relies
// on this when it selects by ItemIndex, and DrawHelpLine when it uses the row as an index.
void Win32MainWindow::FillNativeControls() {
  HWND sizes = Windows_.at(&Form_.PartSizeComboBox);
  for (const TComboItem& item : Form_.PartSizeComboBox.Items) {
    const auto row = SendMessageW(sizes, CB_ADDSTRING, 0,
                                  reinterpret_cast<LPARAM>(WideFromUtf8(item.Caption).c_str()));
    SendMessageW(sizes, CB_SETITEMDATA, static_cast<WPARAM>(row), item.Tag);
  }
  HWND help = Windows_.at(&Form_.DescriptionListBox);
  // Each line keeps its text, so a screen reader reads it; the form draws it.
  for (const TListItem& line : Form_.DescriptionListBox.Items) {
    SendMessageW(help, LB_ADDSTRING, 0,
                 reinterpret_cast<LPARAM>(WideFromUtf8(line.Caption).c_str()));
  }
}

void Win32MainWindow::MakeHints() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  Hints_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0,
                           0, 0, Window_, nullptr, GetModuleHandleW(nullptr), nullptr);
  // Hints may hold several lines.
  SendMessageW(Hints_, TTM_SETMAXTIPWIDTH, 0, Px(400));
  for (const SceneItem& item : Items_) {
    if (item.Kind != ControlKind::Picture) continue;
    // The text is asked for when the hint shows, so it is always the model's latest.
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    // The tool is named by its window handle, and the tooltip subclasses that window to see the
    // mouse itself, so no mouse messages need to be relayed.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    // This window, not the picture, receives the tooltip's request for the text.
    tool.hwnd = Window_;
    tool.uId = reinterpret_cast<UINT_PTR>(Windows_.at(item.Control));
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    SendMessageW(Hints_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

// An empty result, for a window that is no picture or a picture with ShowHint off, makes the
// tooltip show nothing.
std::wstring Win32MainWindow::HintOf(HWND child) const {
  for (const SceneItem& item : Items_) {
    if (item.Kind != ControlKind::Picture || Windows_.at(item.Control) != child) continue;
    const auto& image = static_cast<const TImage&>(*item.Control);
    return image.ShowHint ? WideFromUtf8(image.Hint) : std::wstring();
  }
  return {};
}

int Win32MainWindow::Px(int formPixels) const {
  // Halves round away from zero: at a scale of 1.25, 10 form pixels are 12.5 and become 13.
  return static_cast<int>(std::lround(formPixels * Scale()));
}

HFONT Win32MainWindow::FontFor(const TFont& font) {
  // A negative height is the height of the characters, a positive one that of the whole line, of
  // which four fifths are taken: -12 and 15 both give 12 and share one font.
  const int pixels = font.Height < 0 ? -font.Height : font.Height * 4 / 5;
  const auto key = std::make_tuple(font.Name, pixels, font.Bold);
  // The key holds form pixels, not the scale, so the cache must be emptied when the DPI changes,
  // as ApplyFonts does. A font that could not be made stays null and is tried again at the next
  // call.
  auto& made = Fonts_[key];
  if (made == nullptr) {
    made = CreateFontW(-Px(pixels), 0, 0, 0, font.Bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, WideFromUtf8(font.Name).c_str());
  }
  return made;
}

void Win32MainWindow::ApplyFonts() {
  // The old fonts go only once no control uses them any more.
  const auto old = std::exchange(Fonts_, {});
  SendMessageW(Windows_.at(&Form_.PartSizeComboBox), WM_SETFONT,
               reinterpret_cast<WPARAM>(FontFor(Form_.PartSizeComboBox.Font)), TRUE);
  HWND help = Windows_.at(&Form_.DescriptionListBox);
  SendMessageW(help, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(Form_.Frame.Font)), FALSE);
  // An owner-drawn list of fixed height does not take its row height from the font, so it is set
  // again at each scale.
  SendMessageW(help, LB_SETITEMHEIGHT, 0, Px(Form_.DescriptionListBox.ItemHeight));
  for (const auto& [key, font] : old) DeleteObject(font);
}

void Win32MainWindow::LayOut() {
  // Each edge is rounded in the form's coordinates, so nested children meet
  // their parents' edges exactly at every scale.
  for (const SceneItem& item : Items_) {
    const TBounds place = Win32Scene::PlaceInForm(*item.Control);
    TBounds parent{};
    if (item.Control->Parent != nullptr) parent = Win32Scene::PlaceInForm(*item.Control->Parent);
    // At a scale of 1.25, a control with top 10 and height 10 runs from 13 to 25 and is 12 high.
    // Rounding the height alone would give 13 and overlap a neighbour that starts at 20, which is
    // pixel 25.
    int height = Px(place.Top + place.Height) - Px(place.Top);
    // A combo box's window height includes its opened list; without this addition the list would
    // have no room to drop down.
    if (item.Control == &Form_.PartSizeComboBox)
      height += Px(Form_.PartSizeComboBox.DropDownHeight);
    SetWindowPos(Windows_.at(item.Control), nullptr, Px(place.Left) - Px(parent.Left),
                 Px(place.Top) - Px(parent.Top), Px(place.Left + place.Width) - Px(place.Left),
                 height, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// The new DPI is stored first, as fonts and places are computed from it. The scene is marked stale
// because a bitmap of unchanged size would otherwise be reused at the old scale.
void Win32MainWindow::SetDpi(UINT dpi) {
  Dpi_ = dpi;
  SceneStale_ = true;
  ApplyFonts();
  LayOut();
}

// Gives null for a control without a window, where the direct lookups elsewhere throw.
HWND Win32MainWindow::WindowOf(const TControl& control) const {
  const auto found = Windows_.find(&control);
  return found == Windows_.end() ? nullptr : found->second;
}

// Tells whether the system timer is set, which can differ from the model's Enabled until the next
// Refresh.
bool Win32MainWindow::TimerRunning(const TTimer& timer) const {
  for (const RunningTimer& running : Timers_) {
    if (running.Timer == &timer) return running.Running;
  }
  return false;
}

void Win32MainWindow::Show() {
  // Centred before it is shown, so the window does not appear in one place and jump to another.
  if (Form_.Frame.ScreenCenter) CenterOnWorkArea();
  ShowWindow(Window_, SW_SHOW);
  const bool first = !Shown_;
  if (first) {
    // Set before FormShow, so a call of Show from within it does not run the first-time steps
    // again.
    Shown_ = true;
    Form_.FormShow();
    Refresh();
    FocusDiskStrip();
  }
  UpdateWindow(Window_);
  // A change an earlier run left cut off, or a table's copies apart, is told once the window
  // stands.
  if (first) Form_.TellStartNews();
}

void Win32MainWindow::CenterOnWorkArea() {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromWindow(Window_, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  RECT outer{};
  GetWindowRect(Window_, &outer);
  const RECT& area = monitor.rcWork;
  const int width = outer.right - outer.left, height = outer.bottom - outer.top;
  // The work area need not start at 0, hence its own left and top are added. An 800 wide window in
  // an area from 0 to 1920 lands at 560; one wider than the area sticks out equally on both sides.
  SetWindowPos(Window_, nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32MainWindow::Deliver(const std::function<void()>& handler) {
  // No error may unwind through the system's frames of a window procedure.
  try {
    handler();
    // Inside the try, so an error in Refresh is reported as well. When the handler throws, this is
    // skipped, and what it had already changed in the model shows at the next Refresh.
    Refresh();
  } catch (const std::exception& error) {
    if (OnError_) OnError_(error.what());
  } catch (...) {
    if (OnError_) OnError_("");
  }
}

void Win32MainWindow::Refresh() {
  // The form can still ask for a refresh after the window was closed but before this object is
  // destroyed.
  if (!IsWindow(Window_)) return;
  SetWindowTextW(Window_, WideFromUtf8(Form_.Frame.Caption).c_str());
  // A window that is disabled loses the focus: known before, it is moved on after.
  const TControl* focused = FocusedControl();
  LayOut();
  for (const SceneItem& item : Items_) {
    HWND child = Windows_.at(item.Control);
    // The style bit is the child's own setting. IsWindowVisible would also answer no for a child
    // whose parent is hidden, and so would not match the control's Visible.
    const bool visible = (GetWindowLongPtrW(child, GWL_STYLE) & WS_VISIBLE) != 0;
    if (visible != item.Control->Visible) {
      ShowWindow(child, item.Control->Visible ? SW_SHOWNA : SW_HIDE);
    }
    EnableWindow(child, item.Control->Enabled ? TRUE : FALSE);
    if (item.Kind != ControlKind::Native) KeepWindowText(child, WindowTextOf(item));
  }
  // An ItemIndex of -1 clears the selection. Selecting by message sends no CBN_SELCHANGE, so this
  // does not come back as a choice by the user.
  SendMessageW(Windows_.at(&Form_.PartSizeComboBox), CB_SETCURSEL,
               static_cast<WPARAM>(Form_.PartSizeComboBox.ItemIndex), 0);
  // A control that left the focus order (disabled while a step runs, or hidden)
  // hands the focus to the strip, where no key starts a change.
  const std::vector<TControl*> order = Form_.FocusOrder();
  // When none of our controls had the focus, it is left where it is, so a refresh does not pull it
  // in.
  if (focused != nullptr && std::find(order.begin(), order.end(), focused) == order.end()) {
    FocusDiskStrip();
  }
  if (!Announced_.empty()) AnnounceChanges();
  for (std::size_t i = 0; i < Timers_.size(); ++i) {
    RunningTimer& running = Timers_[i];
    const UINT_PTR id = i + 1;
    // SetTimer on a running id starts its wait afresh. Setting it only on a change matters: a 100
    // ms timer set again by a refresh every 50 ms would never fire.
    const bool changed = running.Interval != running.Timer->Interval;
    if (running.Timer->Enabled && (!running.Running || changed)) {
      SetTimer(Window_, id, running.Timer->Interval, nullptr);
      running.Running = true;
      running.Interval = running.Timer->Interval;
    } else if (!running.Timer->Enabled && running.Running) {
      KillTimer(Window_, id);
      running.Running = false;
    }
  }
  SceneStale_ = true;
  // This only marks the windows for painting; they draw when the message loop gets to it, so
  // several refreshes in a row can cost a single drawing.
  RedrawWindow(Window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void Win32MainWindow::PaintChild(HWND window, const TControl& control) {
  PAINTSTRUCT paint;
  // BeginPaint and EndPaint run even when nothing can be drawn; without them the area stays
  // invalid and WM_PAINT keeps coming.
  HDC target = BeginPaint(window, &paint);
  RECT client{};
  GetClientRect(window, &client);
  if (client.right > 0 && client.bottom > 0 && DrawScene(target)) {
    // Every window shows the scene behind its own place, so controls over
    // others look through to them, as in the form.
    const TBounds place = Win32Scene::PlaceInForm(control);
    const int left = Px(place.Left), top = Px(place.Top);
    HDC scene = CreateCompatibleDC(target);
    HGDIOBJ old = SelectObject(scene, SceneBitmap_);
    // The copy stops at the bitmap's edge: a child 100 wide at left 750 of an 800 wide scene
    // copies 50 columns.
    BitBlt(target, 0, 0, std::min<int>(client.right, SceneSize_.cx - left),
           std::min<int>(client.bottom, SceneSize_.cy - top), scene, left, top, SRCCOPY);
    // A bitmap can be selected into only one device context at a time, so it is freed here for the
    // next drawing or copy.
    SelectObject(scene, old);
    DeleteDC(scene);
  }
  EndPaint(window, &paint);
}

// Makes sure SceneBitmap_ shows the current form at the client area's size, redrawing only when
// stale or resized. False means there is no bitmap to copy from.
bool Win32MainWindow::DrawScene(HDC like) {
  RECT client{};
  GetClientRect(Window_, &client);
  const SIZE size{client.right, client.bottom};
  if (size.cx <= 0 || size.cy <= 0) return false;
  const bool fits = SceneBitmap_ != nullptr && size.cx == SceneSize_.cx && size.cy == SceneSize_.cy;
  if (fits && !SceneStale_) return true;
  if (!fits) {
    if (SceneBitmap_ != nullptr) DeleteObject(SceneBitmap_);
    // Made to match the window's context, because a fresh memory context holds a monochrome bitmap
    // and would yield another.
    SceneBitmap_ = CreateCompatibleBitmap(like, size.cx, size.cy);
    SceneSize_ = SceneBitmap_ != nullptr ? size : SIZE{};
    if (SceneBitmap_ == nullptr) return false;
  }
  HDC buffer = CreateCompatibleDC(like);
  HGDIOBJ old = SelectObject(buffer, SceneBitmap_);
  {
    // The inner block ends the Graphics object, and with it any drawing still pending, before the
    // bitmap is taken out of the context.
    Gdiplus::Graphics graphics(buffer);
    // The scene paints in form pixels; this transform alone brings them to the screen's scale.
    graphics.ScaleTransform(static_cast<Gdiplus::REAL>(Scale()),
                            static_cast<Gdiplus::REAL>(Scale()));
    graphics.Clear(Gdiplus::Color(255, 255, 255));
    Scene_.Paint(graphics, Pressed_, Hovered_, FocusCues_ ? FocusedControl() : nullptr);
  }
  SelectObject(buffer, old);
  DeleteDC(buffer);
  SceneStale_ = false;
  return true;
}

// The next paint redraws the whole scene, but only this button is invalidated, so the other
// windows keep their pixels and do not flicker.
void Win32MainWindow::RedrawButton(HWND button) {
  SceneStale_ = true;
  InvalidateRect(button, nullptr, FALSE);
}

void Win32MainWindow::DrawHelpLine(const DRAWITEMSTRUCT& item) {
  const auto& lines = Form_.DescriptionListBox.Items;
  // Filled before the row check, so an empty row is cleared too.
  FillRect(item.hDC, &item.rcItem, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  // An empty list box can ask for item -1, which as an unsigned number is beyond any index and
  // ends here.
  if (item.itemID >= lines.size()) return;
  const TListItem& line = lines[item.itemID];
  // clWindowText stands for the user's system text colour and is looked up at each drawing; other
  // values are used as they are.
  const TColor ink =
      line.Font.Color == clWindowText ? GetSysColor(COLOR_WINDOWTEXT) : line.Font.Color;
  HGDIOBJ old = SelectObject(item.hDC, FontFor(line.Font));
  SetTextColor(item.hDC, ink);
  SetBkMode(item.hDC, TRANSPARENT);
  RECT text = item.rcItem;
  text.left += Px(2);
  const std::wstring caption = WideFromUtf8(line.Caption);
  DrawTextW(item.hDC, caption.c_str(), static_cast<int>(caption.size()), &text,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  // The context belongs to the list box and gets its own font back, which also leaves the cached
  // font free to be deleted later.
  SelectObject(item.hDC, old);
}

}  // namespace hibernest
