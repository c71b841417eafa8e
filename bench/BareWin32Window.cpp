// The yardstick of the Windows window benchmark: a bare Win32 window of
// Hibernest's client size and frame, with nothing in it. Like Hibernest it sets
// the event named in HIBERNEST_FIRST_FRAME_EVENT after its first frame (when a
// timer's message comes, no window waits to be painted), then closes.
#include <windows.h>

#include "view/win32/FirstFrameEvent.h"

namespace {

constexpr UINT_PTR kFirstFrameTimer = 1;

void CALLBACK OnFirstFrame(HWND window, UINT, UINT_PTR timer, DWORD) {
  KillTimer(window, timer);
  hibernest::SetFirstFrameEvent();
  PostMessageW(window, WM_CLOSE, 0, 0);
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int main() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = WindowProcedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  windowClass.lpszClassName = L"BareWindow";
  RegisterClassW(&windowClass);
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT frame{0, 0, 700, 349};
  AdjustWindowRect(&frame, style, FALSE);
  HWND window = CreateWindowW(L"BareWindow", L"Bare window", style, CW_USEDEFAULT, CW_USEDEFAULT,
                              frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                              instance, nullptr);
  ShowWindow(window, SW_SHOWNORMAL);
  SetTimer(window, kFirstFrameTimer, 0, OnFirstFrame);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
