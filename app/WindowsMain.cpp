// Hibernest on Windows: the program entry on the Windows adapters. It keeps one
// instance per session, passes /UNINSTALL on to a running instance and opens
// the log's console with /DEBUG. The window (the Application port) and the
// disks (the DiskDevices port) of the Windows build are not part of it yet:
// a start that would open the window says so and ends with exit code 1.
#include <clocale>
#include <cstdio>

#include "app/ProgramEntry.h"
#include "diag/DebugConsole.h"
#include "platform/windows/WindowsConsole.h"
#include "platform/windows/WindowsInstanceRegistry.h"
#include "platform/windows/WindowsPause.h"
#include "platform/windows/WindowsProcessEnvironment.h"

namespace {

constexpr int kNoWindowExitCode = 1;
constexpr const char* kNoWindow =
    "Hibernest: this Windows build has no window and no disk access yet.";

}  // namespace

int main() {
  std::setlocale(LC_ALL, "");  // case mapping beyond ASCII for the switches
  hibernest::WindowsProcessEnvironment process;
  hibernest::WindowsConsole console;
  hibernest::WindowsInstanceRegistry instances;
  hibernest::WindowsPause pause;
  if (!hibernest::CheckSingleInstance(hibernest::EntryPorts{process, console, instances, pause})) {
    hibernest::TDebugConsole::ReleaseInstance();
    return 0;
  }
  hibernest::TDebugConsole::GetInstance(false).Write(kNoWindow, hibernest::LogHeading, true);
  std::fprintf(stderr, "%s\n", kNoWindow);
  hibernest::TDebugConsole::ReleaseInstance();
  return kNoWindowExitCode;
}
