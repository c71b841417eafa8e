#include <clocale>
#include <memory>

#include "app/ProgramEntry.h"
#include "exec/DispatchQueue.h"
#include "platform/Platform.h"
#include "platform/linux/HeadlessApplication.h"
#include "platform/linux/LinuxChildProcesses.h"
#include "platform/linux/LinuxInstanceRegistry.h"
#include "platform/linux/LinuxProcessEnvironment.h"
#include "platform/linux/LinuxScriptFiles.h"
#include "platform/linux/TerminalConsole.h"
#include "platform/linux/ThreadPause.h"

int main() {
  std::setlocale(LC_ALL, "");
  hibernest::LinuxProcessEnvironment process;
  hibernest::TerminalConsole console;
  hibernest::LinuxInstanceRegistry instances;
  hibernest::ThreadPause pause;
  hibernest::LinuxScriptFiles scripts;
  auto children = std::make_shared<hibernest::LinuxChildProcesses>();
  // The window's message loop works the queue off (the headless loop starts no
  // runs); closing the window detaches it.
  auto dispatcher = std::make_shared<hibernest::DispatchQueue>();
  hibernest::Platform platform{process, console, instances, pause, scripts, children, dispatcher};
  hibernest::HeadlessApplication application(platform);
  const int exitCode = hibernest::RunProgram(platform, application);
  // A script run that outlived the window ends before the program does: the
  // interpreter is never cut off in the middle of a change.
  children->WaitForAllEnded();
  return exitCode;
}
