#include "app/WindowsProgram.h"

#include <windows.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/CommandLineMode.h"
#include "app/ProgramEntry.h"
#include "exec/CommandLine.h"
#include "exec/DispatchQueue.h"
#include "platform/DiskAccess.h"
#include "platform/Platform.h"
#include "platform/windows/SystemAcpiDevices.h"
#include "platform/windows/WindowsChangeRecord.h"
#include "platform/windows/WindowsChildProcesses.h"
#include "platform/windows/WindowsConsole.h"
#include "platform/windows/WindowsDiskDevices.h"
#include "platform/windows/WindowsDriveKinds.h"
#include "platform/windows/WindowsInstanceRegistry.h"
#include "platform/windows/WindowsPause.h"
#include "platform/windows/WindowsPowerControl.h"
#include "platform/windows/WindowsProcessEnvironment.h"
#include "platform/windows/WindowsRapidStartWakeup.h"
#include "platform/windows/WindowsReadinessFacts.h"
#include "platform/windows/WindowsScriptFiles.h"
#include "platform/windows/WmiMemoryModules.h"
#include "view/win32/Win32Application.h"
#include "view/win32/Win32Dispatcher.h"
#include "view/win32/Win32Prompt.h"

namespace hibernest {
namespace {

// A program of the window subsystem has no console of its own: started from a
// console without redirection, its report goes to that console.
void ReachParentConsole() {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output != nullptr && output != INVALID_HANDLE_VALUE) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  std::freopen("CONOUT$", "w", stdout);
  std::freopen("CONOUT$", "w", stderr);
}

// Whether the arguments ask for the Rapid Start settings, well formed or not.
bool NamesWakeupOption(const std::vector<std::string>& arguments) {
  return std::any_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
    return argument == "--rapid-start-timer" || argument == "--rapid-start-low-battery";
  });
}

// The ports every start shares, each a Windows adapter.
struct EntryAdapters {
  WindowsProcessEnvironment& process;
  WindowsConsole& console;
  WindowsInstanceRegistry& instances;
  WindowsPause& pause;
  DeviceRequests& devices;
  SystemVersion& system;
};

// Runs `run` on a Platform of the Windows adapters with the start's own way to
// the user-interface thread and to the user's answers.
int RunOnWindowsAdapters(const EntryAdapters& entry, std::shared_ptr<Dispatcher> dispatcher,
                         Prompt& prompt, const std::function<int(Platform&)>& run) {
  WindowsScriptFiles scripts;
  auto children = std::make_shared<WindowsChildProcesses>();
  WindowsDiskDevices disks(entry.devices);
  WindowsDriveKinds driveKinds;
  WmiMemoryModules memory;
  SystemAcpiDevices acpi;
  WindowsReadinessFacts readiness(acpi, entry.devices);
  WindowsPowerControl power;
  GrantedDiskAccess access;  // the manifest asks for elevation
  WindowsRapidStartWakeup wakeup;
  WindowsChangeRecord changes(CommonChangeRecordFolder());
  Platform platform{entry.process,
                    entry.console,
                    entry.instances,
                    entry.pause,
                    scripts,
                    children,
                    std::move(dispatcher),
                    disks,
                    driveKinds,
                    memory,
                    entry.system,
                    power,
                    prompt,
                    readiness,
                    access,
                    wakeup,
                    changes};
  return run(platform);
}

int RunWithoutWindow(const EntryAdapters& entry, const CommandLineRequest& request) {
  ReachParentConsole();
  auto dispatcher = std::make_shared<DispatchQueue>();
  // A JSON report owns standard output: the restart notice goes to standard error.
  CommandLinePrompt prompt(request.Json ? std::cerr : std::cout);
  const int status = RunOnWindowsAdapters(entry, dispatcher, prompt, [&](Platform& platform) {
    return RunCommandLine(platform, *dispatcher, request, {}, std::cout, std::cerr);
  });
  std::cout.flush();
  return status;
}

// The window works the dispatcher's queue off in its message loop and shows
// an error that escapes a task as it shows any other.
int RunWithWindow(const EntryAdapters& entry) {
  Win32Prompt prompt;
  const auto dispatcher = std::make_shared<Win32Dispatcher>();
  return RunOnWindowsAdapters(entry, dispatcher, prompt, [&dispatcher](Platform& platform) {
    Win32Application application(platform);
    dispatcher->OnError = [&application](const std::string& message) {
      application.ShowException(message);
    };
    const int exitCode = RunProgram(platform, application);
    dispatcher->OnError = nullptr;
    return exitCode;
  });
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
  const EntryAdapters entry{process, console, instances, pause, devices, system};
  if (NamesWakeupOption(arguments)) {
    ReachParentConsole();
    std::fprintf(stderr, "hibernest: %s\n", WindowsRapidStartWakeup::kWhy);
    return 2;
  }
  if (request.What != CommandLineRequest::Action::Window || !request.Error.empty()) {
    return RunWithoutWindow(entry, request);
  }
  return RunWithWindow(entry);
}

}  // namespace hibernest
