#include "view/win32/Win32Application.h"

#include <cstdio>
#include <memory>

#include "app/MainForm.h"
#include "platform/windows/WideText.h"
#include "view/win32/FirstFrameEvent.h"
#include "view/win32/Win32Artwork.h"
#include "view/win32/Win32MainWindow.h"

namespace hibernest {
namespace {

constexpr const wchar_t* kApplicationClass = L"TApplication";

// The uninstall message, like every other, gets the default handling: it asks
// nothing of the running instance, which goes on.
HWND MakeApplicationWindow(const std::string& title) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kApplicationClass;
  RegisterClassW(&windowClass);  // fails harmlessly when registered before
  // Hidden and top-level, so a later start finds it by class and title.
  return CreateWindowExW(WS_EX_TOOLWINDOW, kApplicationClass, WideFromUtf8(title).c_str(), WS_POPUP,
                         0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// For start-up measurements (view/win32/FirstFrameEvent.h): a timer's message
// comes only once no window of the thread waits to be painted, so it marks the
// first whole frame. Without a measuring program nothing changes.
constexpr UINT_PTR kFirstFrameTimer = 0x4846;  // far above the form's own timers

void CALLBACK OnFirstFrame(HWND window, UINT, UINT_PTR timer, DWORD) {
  KillTimer(window, timer);
  SetFirstFrameEvent();
  PostMessageW(window, WM_CLOSE, 0, 0);
}

void SignalFirstFrameOf(HWND window) {
  HANDLE event = OpenFirstFrameEvent();
  if (event == nullptr) return;
  CloseHandle(event);
  SetTimer(window, kFirstFrameTimer, 0, OnFirstFrame);
}

}  // namespace

Win32Application::Win32Application(Platform& platform) : Platform_(platform) {}

Win32Application::~Win32Application() {
  if (Window_ != nullptr) DestroyWindow(Window_);
}

void Win32Application::SetTitle(const std::string& title) {
  Title_ = title;
  if (Window_ == nullptr) {
    Window_ = MakeApplicationWindow(title);
  } else {
    SetWindowTextW(Window_, WideFromUtf8(title).c_str());
  }
}

void Win32Application::RunMainWindow() {
  const Win32Artwork artwork = Win32Artwork::Load();
  const auto form = std::make_unique<TMainForm>(Platform_);
  form->FormCreate();
  {
    Win32MainWindow window(*form, artwork,
                           [this](const std::string& message) { ShowException(message); });
    window.OnClosed = [] { PostQuitMessage(0); };
    window.Show();
    SignalFirstFrameOf(window.Handle());
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (window.HandleKey(message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  form->FormDestroy();
}

void Win32Application::ShowException(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", Title_.c_str(), message.c_str());
  MessageBoxW(nullptr, WideFromUtf8(message).c_str(), WideFromUtf8(Title_).c_str(),
              MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

}  // namespace hibernest
