// A small program that the Windows adapter tests start as a second, real
// process: it holds the instance mutex, plays the running instance's
// application window, tells how this system is classified, or prints the
// arguments it was given.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/ProgramEntry.h"
#include "platform/windows/WindowsInstanceRegistry.h"
#include "platform/windows/WindowsSystemVersion.h"
#include "system/OsVersion.h"

namespace {

constexpr DWORD kPatienceMs = 20000;

void Say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

// "held NAME": prints whether an instance holds NAME.
int ReportHeld(const std::string& name) {
  hibernest::WindowsInstanceRegistry registry;
  Say(registry.IsHeld(name) ? "held" : "free");
  return 0;
}

// "hold NAME": holds NAME, says so, and ends when the event "NAME-release" is
// set (or after a while, should the test never set it).
int HoldUntilReleased(const std::string& name) {
  hibernest::WindowsInstanceRegistry registry;
  const std::wstring release(name.begin(), name.end());
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, (release + L"-release").c_str());
  Say(registry.Hold(name) ? "holding" : "refused");
  WaitForSingleObject(event, kPatienceMs);
  CloseHandle(event);
  return 0;
}

LRESULT CALLBACK ApplicationWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == hibernest::kUninstallMessage) {
    PostQuitMessage(wParam == 0 && lParam == 0 ? 0 : 3);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// "instance NAME TITLE": holds NAME as a running instance does, and plays its window.
// "window TITLE": an application window of class "TApplication"; ends with 0
// when the uninstall message arrives with both parameters 0, 2 when none
// comes in time.
int WaitForUninstallMessage(const std::wstring& title) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = ApplicationWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"TApplication";
  if (RegisterClassW(&windowClass) == 0) return 4;
  HWND window = CreateWindowExW(0, L"TApplication", title.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr,
                                nullptr, windowClass.hInstance, nullptr);
  if (window == nullptr) return 5;
  SetTimer(window, 1, kPatienceMs, nullptr);
  Say("ready");
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER) return 2;
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

// "version": the version record's main answers and the classification.
int ReportVersion() {
  hibernest::WindowsSystemVersion system;
  const hibernest::VersionRecord record = system.ReadVersion();
  const hibernest::TOsVersion os = hibernest::TOsVersion::Identify(record);
  std::printf("Version=%u.%u Wow64=%d Architecture=%u PlatformCode=%d\nName=%s\n", record.Major,
              record.Minor, record.Wow64 ? 1 : 0, record.ProcessorArchitecture, os.PlatformCode,
              os.OsName.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "held" && argc == 3) return ReportHeld(argv[2]);
  if (what == "hold" && argc == 3) return HoldUntilReleased(argv[2]);
  if (what == "window" && argc == 3) {
    return WaitForUninstallMessage(std::wstring(argv[2], argv[2] + std::strlen(argv[2])));
  }
  if (what == "instance" && argc == 4) {
    hibernest::WindowsInstanceRegistry registry;
    if (!registry.Hold(argv[2])) return 6;
    return WaitForUninstallMessage(std::wstring(argv[3], argv[3] + std::strlen(argv[3])));
  }
  if (what == "version") return ReportVersion();
  if (what == "args") {
    for (int i = 2; i < argc; ++i) std::printf("[%s]\n", argv[i]);
    return 0;
  }
  std::fprintf(stderr,
               "usage: windows_probe held NAME | hold NAME | window TITLE | instance NAME TITLE "
               "| version | args...\n");
  return 64;
}
