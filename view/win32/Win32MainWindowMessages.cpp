// The Win32 window's message procedures: what the form and each of our own
// controls do with the system's messages, handed on to the model's handlers.
#include <windows.h>
#include <commctrl.h>
#include <windowsx.h>

#include <cstddef>

#include "view/win32/Win32Accessible.h"
#include "view/win32/Win32MainWindow.h"

namespace hibernest {
namespace {

// The object a window was made for, kept in its user data from its first message on.
template <typename Object>
Object* OwnerOf(HWND window, UINT message, LPARAM lParam) {
  // WM_NCCREATE carries the pointer given at creation. Messages that come before it find the user
  // data still zero, so the caller gets null and must check for it. The pointer's type is not
  // checked: Object must be what the window was created with.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  return reinterpret_cast<Object*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

bool Clickable(const TControl& control, ControlKind kind) {
  return kind == ControlKind::GlassButton ||
         (kind == ControlKind::Picture && static_cast<const TImage&>(control).OnClick);
}

}  // namespace

LRESULT CALLBACK Win32MainWindow::FormProcedure(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam) {
  auto* self = OwnerOf<Win32MainWindow>(window, message, lParam);
  // Until Window_ holds this handle, which is the case while the window is still being created,
  // messages get the system's default handling.
  if (self == nullptr || self->Window_ != window) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  return self->OnFormMessage(message, wParam, lParam);
}

LRESULT Win32MainWindow::OnFormMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      PaintChild(Window_, TControl{});
      return 0;
    // A nonzero answer says the background is done, so Windows does not fill it before the scene
    // is copied in, which would flicker.
    case WM_ERASEBKGND:
      return 1;
    case WM_TIMER:
      // Timer ids are the index in Timers_ plus one, since an id must not be zero: id 1 is
      // Timers_[0]. WM_DESTROY counts the same way, so the two must change together.
      if (wParam >= 1 && wParam <= Timers_.size()) {
        TTimer& timer = *Timers_[wParam - 1].Timer;
        Deliver([&timer] { timer.Fire(); });
      }
      return 0;
    case WM_COMMAND:
      if (reinterpret_cast<HWND>(lParam) == Windows_.at(&Form_.PartSizeComboBox) &&
          HIWORD(wParam) == CBN_SELCHANGE) {
        // The notification does not carry the choice, so the box is asked for it. The index is -1
        // when nothing is selected.
        const auto index = static_cast<std::int32_t>(
            SendMessageW(reinterpret_cast<HWND>(lParam), CB_GETCURSEL, 0, 0));
        Deliver([this, index] { Form_.PartSizeComboBox.Choose(index); });
      }
      return 0;
    case WM_MEASUREITEM:
      reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight =
          static_cast<UINT>(Px(Form_.DescriptionListBox.ItemHeight));
      return TRUE;
    case WM_NOTIFY: {
      // Every WM_NOTIFY structure begins with the same header, so its code can be read before it
      // is known that the rest is a tooltip request. The tool's id is taken as the handle of the
      // child window it belongs to.
      auto* hint = reinterpret_cast<NMTTDISPINFOW*>(lParam);
      if (hint->hdr.code == TTN_GETDISPINFOW) {
        HintText_ = HintOf(reinterpret_cast<HWND>(hint->hdr.idFrom));
        hint->lpszText = HintText_.data();
      }
      return 0;
    }
    case WM_DRAWITEM:
      DrawHelpLine(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_DPICHANGED: {
      const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
      // The high word is the new DPI, such as 144 for 150 percent, which makes Scale 1.5. It is
      // taken in before the window gets the rectangle Windows suggests for it.
      SetDpi(HIWORD(wParam));
      SetWindowPos(Window_, nullptr, suggested.left, suggested.top,
                   suggested.right - suggested.left, suggested.bottom - suggested.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      RedrawWindow(Window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
      return 0;
    }
    case WM_ACTIVATE:
      // The focus is noted here because on reactivation DefWindowProcW gives it to the window
      // itself, and the WM_SETFOCUS that follows needs to know where it was.
      if (LOWORD(wParam) == WA_INACTIVE) FocusBeforeDeactivation_ = GetFocus();
      return DefWindowProcW(Window_, message, wParam, lParam);
    case WM_SETFOCUS:
      // Back to the control that had the focus, else to the strip.
      if (FocusBeforeDeactivation_ != nullptr && IsChild(Window_, FocusBeforeDeactivation_) &&
          IsWindowEnabled(FocusBeforeDeactivation_) && IsWindowVisible(FocusBeforeDeactivation_)) {
        SetFocus(FocusBeforeDeactivation_);
      } else {
        FocusDiskStrip();
      }
      return 0;
    case WM_CLOSE:
      // The model's close handler runs first, while the child windows still exist.
      Deliver([this] { Form_.FormClose(); });
      DestroyWindow(Window_);
      return 0;
    case WM_DESTROY:
      // Killing a timer that is not running merely fails, so Running need not be looked at.
      // OnClosed comes after this, when no timer is left to tick.
      for (std::size_t i = 0; i < Timers_.size(); ++i) KillTimer(Window_, i + 1);
      if (OnClosed) OnClosed();
      return 0;
    default:
      return DefWindowProcW(Window_, message, wParam, lParam);
  }
}

LRESULT CALLBACK Win32MainWindow::ControlProcedure(HWND window, UINT message, WPARAM wParam,
                                                   LPARAM lParam) {
  auto* control = OwnerOf<TControl>(window, message, lParam);
  // A control may sit inside a panel's window, so the main window is found as the root ancestor,
  // not as the direct parent.
  HWND form = GetAncestor(window, GA_ROOT);
  auto* self = reinterpret_cast<Win32MainWindow*>(GetWindowLongPtrW(form, GWLP_USERDATA));
  if (control == nullptr || self == nullptr || self->Window_ != form) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  return self->OnControlMessage(window, *control, message, wParam, lParam);
}

LRESULT Win32MainWindow::OnControlMessage(HWND window, TControl& control, UINT message,
                                          WPARAM wParam, LPARAM lParam) {
  // A control that is not among the scene's items counts as a panel, which takes no keys and no
  // clicks.
  ControlKind kind = ControlKind::Panel;
  for (const SceneItem& item : Items_) {
    if (item.Control == &control) kind = item.Kind;
  }
  switch (message) {
    case WM_PAINT:
      PaintChild(window, control);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_COMMAND:  // the size box's choice reaches its panel first
      return SendMessageW(Window_, message, wParam, lParam);
    case WM_KEYDOWN:
      if (OnControlKey(control, kind, wParam, lParam)) return 0;
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      if (FocusCues_) RedrawWindow(Window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
      // Setting this after RedrawWindow is early enough: that call only invalidates, and the
      // painting comes with a later WM_PAINT. With the cues hidden nothing visible changes, so no
      // redraw is asked for.
      SceneStale_ = true;
      if (message == WM_SETFOCUS) {
        NotifyWinEvent(EVENT_OBJECT_FOCUS, window, OBJID_CLIENT, CHILDID_SELF);
      }
      return 0;
    case WM_GETOBJECT:
      // Object ids are negative 32-bit values that may or may not arrive sign-extended in a 64-bit
      // lParam, so only the low 32 bits are compared.
      if (static_cast<DWORD>(lParam) == static_cast<DWORD>(OBJID_CLIENT)) {
        const LRESULT served = ServeAccessible(window, Form_.AccessibleOf(control), wParam);
        if (served != 0) return served;
      }
      break;
    case WM_SETCURSOR:
      if (Clickable(control, kind)) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        // TRUE ends the handling; the default procedure would put the class's cursor back.
        return TRUE;
      }
      break;
    case WM_MOUSEMOVE:
      // The system reports a leave once per request, so it is asked for each time a button becomes
      // the hovered one. Further moves over the same button cost no redraw.
      if (kind == ControlKind::GlassButton && Hovered_ != &control) {
        Hovered_ = &control;
        TRACKMOUSEEVENT leave{sizeof leave, TME_LEAVE, window, 0};
        TrackMouseEvent(&leave);
        RedrawButton(window);
      }
      return 0;
    case WM_MOUSELEAVE:
      // If the mouse has already entered another button, Hovered_ names that one and this late
      // leave must not clear it.
      if (Hovered_ == &control) {
        Hovered_ = nullptr;
        RedrawButton(window);
      }
      return 0;
    case WM_LBUTTONDOWN:
      if (kind == ControlKind::GlassButton) {
        Pressed_ = &control;
        // With the capture, the release reaches this button even when the mouse has left it, so
        // Pressed_ does not stay set.
        SetCapture(window);
        RedrawButton(window);
      }
      return 0;
    case WM_LBUTTONUP: {
      const bool wasPressed = Pressed_ == &control;
      if (wasPressed) {
        Pressed_ = nullptr;
        ReleaseCapture();
        RedrawButton(window);
      }
      RECT client{};
      GetClientRect(window, &client);
      // The coordinates are signed: under capture a release left of the button gives, say, x = -3,
      // which fails the test below and cancels the click.
      const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      if (!PtInRect(&client, at)) return 0;
      // A button needs both press and release on itself, while a picture is clicked by the release
      // alone.
      if (kind == ControlKind::GlassButton && wasPressed) {
        auto& button = static_cast<TGlassButton&>(control);
        Deliver([&button] { button.Click(); });
      } else if (kind == ControlKind::Picture) {
        auto& image = static_cast<TImage&>(control);
        Deliver([&image] { image.Click(); });
      }
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace hibernest
