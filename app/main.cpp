#include <clocale>

#include "app/ProgramEntry.h"
#include "platform/Platform.h"
#include "platform/linux/HeadlessApplication.h"
#include "platform/linux/LinuxInstanceRegistry.h"
#include "platform/linux/LinuxProcessEnvironment.h"
#include "platform/linux/TerminalConsole.h"
#include "platform/linux/ThreadPause.h"

int main() {
  std::setlocale(LC_ALL, "");
  hibernest::LinuxProcessEnvironment process;
  hibernest::TerminalConsole console;
  hibernest::LinuxInstanceRegistry instances;
  hibernest::ThreadPause pause;
  hibernest::Platform platform{process, console, instances, pause};
  hibernest::HeadlessApplication application(platform);
  return hibernest::RunProgram(platform, application);
}
