#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/MainForm.h"
#include "view/win32/Win32Artwork.h"
#include "view/win32/Win32Scene.h"

namespace hibernest {

// The main window on plain Win32. It makes one child window per control of the
// model, at the control's place scaled to the window's DPI, hands the user's
// clicks and the timers' ticks to the model, and brings every child up to the
// model's state in one place, Refresh, after each of them. It decides nothing
// itself. Needs a running GDI+ for its whole life.
class Win32MainWindow {
 public:
  // `onError` shows an error that escaped a handler of the model; the window goes on.
  Win32MainWindow(TMainForm& form, const Win32Artwork& artwork,
                  std::function<void(const std::string&)> onError);
  ~Win32MainWindow();

  Win32MainWindow(const Win32MainWindow&) = delete;
  Win32MainWindow& operator=(const Win32MainWindow&) = delete;

  // Shows the window centred on its screen; the first time, the model's
  // FormShow runs first, as the form's show event does.
  void Show();
  // Copies the state of every control of the model into its child window and
  // starts or stops the timers to match.
  void Refresh();
  // Takes a message of the loop before it is dispatched: Tab and Shift+Tab move
  // the focus through the model's focus order, and the first key press in the
  // window shows the keyboard cues. True when the message was taken.
  bool HandleKey(const MSG& message);

  HWND Handle() const { return Window_; }
  // The child window that shows `control`; null when none does.
  HWND WindowOf(const TControl& control) const;
  bool TimerRunning(const TTimer& timer) const;
  // The screen pixels per form pixel (1 at 96 DPI).
  double Scale() const { return Dpi_ / 96.0; }

  // Called once the window is gone (closed by the user or by a close message).
  std::function<void()> OnClosed;

 private:
  struct RunningTimer {
    TTimer* Timer;
    bool Running = false;
    std::uint32_t Interval = 0;
  };

  static LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK ControlProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnFormMessage(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnControlMessage(HWND window, TControl& control, UINT message, WPARAM wParam,
                           LPARAM lParam);

  void MakeControls();
  HWND Make(TControl& control, ControlKind kind, const wchar_t* windowClass = nullptr,
            DWORD style = 0);
  void FillNativeControls();
  // One tooltip window for the pictures' hints.
  void MakeHints();
  std::wstring HintOf(HWND child) const;
  void LayOut();
  void ApplyFonts();
  HFONT FontFor(const TFont& font);
  int Px(int formPixels) const;
  // Copies the control's place of the scene into its window.
  void PaintChild(HWND window, const TControl& control);
  // Draws the whole scene once after each change of the model, of a button's
  // look or of the DPI, into a bitmap that every window copies from; false
  // when there is nothing to draw on.
  bool DrawScene(HDC like);
  // A button's look changed: the scene is drawn again for its window.
  void RedrawButton(HWND button);
  void DrawHelpLine(const DRAWITEMSTRUCT& item);
  void Deliver(const std::function<void()>& handler);
  void CenterOnWorkArea();
  // Keyboard: the focus one stop on in the model's order (`step` 1) or back (-1).
  void MoveFocus(int step);
  // The focus moves to the disk strip's stop; without a disk, to the window itself.
  void FocusDiskStrip();
  void ShowFocusCues();
  // The control whose window has the focus; null when none of ours has.
  const TControl* FocusedControl() const;
  // A key on one of our controls: the strip's arrows, Space and Enter on a button.
  bool OnControlKey(TControl& control, ControlKind kind, WPARAM key, LPARAM flags);
  // Tells a screen reader what changed since the last refresh: the status line's
  // text, the chosen disk.
  void AnnounceChanges();
  void SetDpi(UINT dpi);

  TMainForm& Form_;
  std::function<void(const std::string&)> OnError_;
  std::vector<SceneItem> Items_;
  Win32Scene Scene_;
  HWND Window_ = nullptr;
  HWND Hints_ = nullptr;
  std::wstring HintText_;  // the hint on show: the tooltip reads it after WM_NOTIFY returns
  std::map<const TControl*, HWND> Windows_;
  std::vector<RunningTimer> Timers_;
  std::map<std::tuple<std::string, int, bool>, HFONT> Fonts_;  // by name, pixels, bold
  HBITMAP SceneBitmap_ = nullptr;
  SIZE SceneSize_{};
  bool SceneStale_ = true;
  UINT Dpi_ = 96;
  const TControl* Pressed_ = nullptr;
  const TControl* Hovered_ = nullptr;
  bool FocusCues_ = false;  // hidden until the first key press, as Windows' UISF_HIDEFOCUS
  HWND FocusBeforeDeactivation_ = nullptr;
  std::map<const TControl*, TAccessible> Announced_;
  bool Shown_ = false;
};

}  // namespace hibernest
