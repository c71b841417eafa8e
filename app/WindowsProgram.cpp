#include "app/WindowsProgram.h"

#include <windows.h>

#include <clocale>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandLineMode.h"
#include "app/ProgramEntry.h"
#include "diag/DebugConsole.h"
#include "exec/CommandLine.h"
#include "exec/DispatchQueue.h"
#include "platform/Platform.h"
#include "platform/windows/SystemAcpiDevices.h"
#include "platform/windows/WindowsChildProcesses.h"
#include "platform/windows/WindowsConsole.h"
#include "platform/windows/WindowsDiskDevices.h"
#include "platform/windows/WindowsDriveKinds.h"
#include "platform/windows/WindowsInstanceRegistry.h"
#include "platform/windows/WindowsPause.h"
#include "platform/windows/WindowsPowerControl.h"
#include "platform/windows/WindowsProcessEnvironment.h"
#include "platform/windows/WindowsReadinessFacts.h"
#include "platform/windows/WindowsScriptFiles.h"
#include "platform/windows/WmiMemoryModules.h"

namespace hibernest {
namespace {

constexpr int kNoWindowExitCode = 1;
constexpr const char* kNoWindow = "Hibernest: this Windows build has no window yet.";

// A program of the window subsystem has no console of its own: started from a
// console without redirection, its report goes to that console.
void ReachParentConsole() {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output != nullptr && output != INVALID_HANDLE_VALUE) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  std::freopen("CONOUT$", "w", stdout);
  std::freopen("CONOUT$", "w", stderr);
}

int RunWithoutWindow(WindowsProcessEnvironment& process, WindowsConsole& console,
                     WindowsInstanceRegistry& instances, WindowsPause& pause,
                     DeviceRequests& devices, SystemVersion& system,
                     const CommandLineRequest& request) {
  ReachParentConsole();
  WindowsScriptFiles scripts;
  auto children = std::make_shared<WindowsChildProcesses>();
  auto dispatcher = std::make_shared<DispatchQueue>();
  WindowsDiskDevices disks(devices);
  WindowsDriveKinds driveKinds;
  WmiMemoryModules memory;
  SystemAcpiDevices acpi;
  WindowsReadinessFacts readiness(acpi, devices);
  WindowsPowerControl power;
  // A JSON report owns standard output: the restart notice goes to standard error.
  CommandLinePrompt prompt(request.Json ? std::cerr : std::cout);
  Platform platform{process, console,    instances, pause,  scripts, children, dispatcher,
                    disks,   driveKinds, memory,    system, power,   prompt,   readiness};
  const int status = RunCommandLine(platform, *dispatcher, request, {}, std::cout, std::cerr);
  std::cout.flush();
  return status;
}

}  // namespace

int RunWindowsProgram(DeviceRequests& devices, SystemVersion& system) {
  std::setlocale(LC_ALL, "");  // case mapping beyond ASCII for the switches
  WindowsProcessEnvironment process;
  WindowsConsole console;
  WindowsInstanceRegistry instances;
  WindowsPause pause;
  std::vector<std::string> arguments = SplitCommandLine(process.CommandLine());
  if (!arguments.empty()) arguments.erase(arguments.begin());  // the program itself
  const CommandLineRequest request = ParseCommandLineRequest(arguments);
  if (request.What != CommandLineRequest::Action::Window || !request.Error.empty()) {
    return RunWithoutWindow(process, console, instances, pause, devices, system, request);
  }
  if (!CheckSingleInstance(EntryPorts{process, console, instances, pause})) {
    TDebugConsole::ReleaseInstance();
    return 0;
  }
  TDebugConsole::GetInstance(false).Write(kNoWindow, LogHeading, true);
  std::fprintf(stderr, "%s\n", kNoWindow);
  TDebugConsole::ReleaseInstance();
  return kNoWindowExitCode;
}

}  // namespace hibernest
