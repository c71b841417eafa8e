// The Win32 window by keyboard and by screen reader: Tab through the model's
// focus order, the keyboard cues, the keys of our own controls, and what a
// screen reader is told when the model changes.
#include <windows.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "view/win32/Win32MainWindow.h"

namespace hibernest {
namespace {

// An empty result means the key is not the strip's; OnControlKey then reports it as not taken and
// it gets its default handling.
std::optional<TMainForm::TStripKey> StripKeyOf(WPARAM key) {
  switch (key) {
    case VK_LEFT:
      return TMainForm::TStripKey::Previous;
    case VK_RIGHT:
      return TMainForm::TStripKey::Next;
    case VK_HOME:
      return TMainForm::TStripKey::First;
    case VK_END:
      return TMainForm::TStripKey::Last;
    default:
      return std::nullopt;
  }
}

}  // namespace

// Alt combinations arrive as WM_SYSKEYDOWN: they bring up the cues but are not taken, so the loop
// still dispatches them. Keys meant for a window outside this one pass untouched.
bool Win32MainWindow::HandleKey(const MSG& message) {
  if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) return false;
  if (message.hwnd != Window_ && IsChild(Window_, message.hwnd) == FALSE) return false;
  if (!FocusCues_) ShowFocusCues();
  if (message.message != WM_KEYDOWN || message.wParam != VK_TAB) return false;
  MoveFocus(GetKeyState(VK_SHIFT) < 0 ? -1 : 1);
  return true;
}

// When the focus is on none of the order's controls, for example on the window itself, a step
// forward starts at the first stop and a step back at the last.
void Win32MainWindow::MoveFocus(int step) {
  const std::vector<TControl*> order = Form_.FocusOrder();
  if (order.empty()) return;
  const auto count = static_cast<int>(order.size());
  const auto at = std::find(order.begin(), order.end(), FocusedControl());
  int next = step > 0 ? 0 : count - 1;
  // Adding count keeps the left side of % from going negative, as C++ would then give a negative
  // index: of 5 stops, back from 0 is (0 - 1 + 5) % 5 = 4.
  if (at != order.end()) next = (static_cast<int>(at - order.begin()) + step + count) % count;
  SetFocus(Windows_.at(order[static_cast<std::size_t>(next)]));
}

void Win32MainWindow::FocusDiskStrip() {
  // Without a disk the window itself keeps the focus, and Tab goes on from there.
  const TImage* stop = Form_.DiskStripStop();
  SetFocus(stop != nullptr ? Windows_.at(stop) : Window_);
}

void Win32MainWindow::ShowFocusCues() {
  FocusCues_ = true;
  SendMessageW(Window_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS | UISF_HIDEACCEL),
               0);
  // The focus mark is part of the shared scene bitmap, so invalidating the windows alone would
  // copy the old picture again.
  SceneStale_ = true;
  RedrawWindow(Window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

const TControl* Win32MainWindow::FocusedControl() const {
  HWND focus = GetFocus();
  for (const auto& [control, window] : Windows_) {
    if (window == focus) return control;
  }
  return nullptr;
}

bool Win32MainWindow::OnControlKey(TControl& control, ControlKind kind, WPARAM key, LPARAM flags) {
  if (kind == ControlKind::Picture) {
    const std::optional<TMainForm::TStripKey> stripKey = StripKeyOf(key);
    if (!stripKey) return false;
    Deliver([this, stripKey] { Form_.DiskStripKey(*stripKey); });
    FocusDiskStrip();  // the choice may have moved to another place
    return true;
  }
  // Bit 30 is set when the key was already down, so holding Space or Enter clicks once. The
  // repeats still count as taken.
  const bool repeated = (flags & (1 << 30)) != 0;
  if (kind == ControlKind::GlassButton && (key == VK_SPACE || key == VK_RETURN)) {
    if (!repeated) {
      auto& button = static_cast<TGlassButton&>(control);
      Deliver([&button] { button.Click(); });
    }
    return true;
  }
  return false;
}

void Win32MainWindow::AnnounceChanges() {
  for (const SceneItem& item : Items_) {
    const TAccessible now = Form_.AccessibleOf(*item.Control);
    // The first pass creates a default entry here, so a control's first state is compared with
    // that.
    TAccessible& before = Announced_[item.Control];
    HWND window = Windows_.at(item.Control);
    if (now.Role != TRole::None && now.Name != before.Name) {
      NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, window, OBJID_CLIENT, CHILDID_SELF);
    }
    if (now.Selected && !before.Selected) {
      NotifyWinEvent(EVENT_OBJECT_SELECTION, window, OBJID_CLIENT, CHILDID_SELF);
    }
    // Stored even when nothing was told, so that each change is measured against the latest pass
    // and announced once.
    before = now;
  }
}

}  // namespace hibernest
