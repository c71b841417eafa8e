/*
 * Decides whether this start may open the main window, runs it, and hands an escaping exception to
 * the application for display. RunProgram asks CheckSingleInstance first, which reads the switches
 * from the command line and looks up the program file's name in the instance registry. An ordinary
 * start takes that name and goes on; an /UNINSTALL start never reaches the window.
 */
#include "app/ProgramEntry.h"

#include <exception>
#include <string>

#include "diag/DebugConsole.h"
#include "diag/Global.h"
#include "platform/Application.h"
#include "platform/InstanceRegistry.h"
#include "platform/Pause.h"
#include "platform/Platform.h"
#include "platform/ProcessEnvironment.h"

namespace hibernest {
namespace {

// Either slash separates: "a/b\c.exe" gives "c.exe", and a path without one comes back whole.
std::string FileNameOf(const std::string& path) {
  const auto last = path.find_last_of("/\\");
  return last == std::string::npos ? path : path.substr(last + 1);
}

bool Contains(const std::string& text, const char* word) {
  return text.find(word) != std::string::npos;
}

}  // namespace

std::string InstanceName(Platform& platform) { return FileNameOf(platform.process.ModulePath()); }

bool CheckSingleInstance(const EntryPorts& ports) {
  const std::string modulePath = ports.process.ModulePath();
  const std::string instanceName = FileNameOf(modulePath);
  // Switches count only after the program's own path; a relative start has none.
  const std::string arguments = UpperCase(TextAfter(ports.process.CommandLine(), modulePath, ""));
  const bool debug = Contains(arguments, "/DEBUG");
  const bool uninstall = Contains(arguments, "/UNINSTALL");

  TDebugConsole::GetInstance(debug, &ports.console).WriteLine(arguments);

  if (ports.instances.IsHeld(instanceName)) {
    // The wait is spent only when the signal was really posted.
    if (uninstall && ports.instances.PostSignal(instanceName, kUninstallMessage)) {
      ports.pause.SleepMs(kUninstallWaitMs);
    }
    return false;
  }
  // With no instance running there is nothing to signal, so the start ends without taking the
  // name.
  if (uninstall) return false;
  // Without the lock the program still runs, only unprotected.
  ports.instances.Hold(instanceName);
  return true;
}

bool CheckSingleInstance(Platform& platform) {
  return CheckSingleInstance(
      EntryPorts{platform.process, platform.console, platform.instances, platform.pause});
}

int RunProgram(Platform& platform, Application& application) {
  try {
    if (!CheckSingleInstance(platform)) {
      TDebugConsole::ReleaseInstance();
      return 0;
    }
    application.SetTitle("Hibernest");
    application.RunMainWindow();
  } catch (const std::exception& error) {
    application.ShowException(error.what());
  } catch (...) {
    application.ShowException("");
  }
  return 0;
}

}  // namespace hibernest
