#include <clocale>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandLineMode.h"
#include "app/ProgramEntry.h"
#include "disk/DriveOptions.h"
#include "exec/DispatchQueue.h"
#include "platform/Platform.h"
#include "platform/linux/LinuxDriveKinds.h"
#include "platform/linux/LinuxInstanceRegistry.h"
#include "platform/linux/LinuxPowerControl.h"
#include "platform/linux/LinuxProcessEnvironment.h"
#include "platform/linux/LinuxReadinessFacts.h"
#include "platform/linux/LinuxSystemVersion.h"
#include "platform/linux/TerminalConsole.h"
#include "platform/linux/ThreadPause.h"
#include "platform/remote/PrivilegedPorts.h"
#include "system/SmbiosMemoryModules.h"
#include "view/QtApplication.h"
#include "view/QtDispatcher.h"
#include "view/QtPrompt.h"

namespace {

// "--NAME PATH" or "--NAME=PATH": a file or folder that stands in for the system's own
// (--smbios: a raw SMBIOS table for the firmware's; --sysfs: a tree for /sys where the
// readiness facts and the Rapid Start settings are read, and those settings written). An empty path
// when the option is missing, an error text when its path is.
struct PathOption {
  std::string Path;
  std::string Error;
};

PathOption ParsePathOption(const std::vector<std::string>& arguments, const std::string& name,
                           const std::string& what) {
  PathOption option;
  const std::string missing = name + " needs the path of " + what;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--") break;
    if (arguments[i] == name) {
      if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
        option.Error = missing;
        return option;
      }
      option.Path = arguments[++i];
    } else if (arguments[i].rfind(name + "=", 0) == 0) {
      option.Path = arguments[i].substr(name.size() + 1);
      if (option.Path.empty()) option.Error = missing;
    }
  }
  return option;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const hibernest::DriveOptions drives = hibernest::DriveOptions::Parse(arguments);
  const PathOption smbios = ParsePathOption(drives.Remaining, "--smbios", "an SMBIOS table file");
  const PathOption sysfs = ParsePathOption(drives.Remaining, "--sysfs", "a sysfs tree");
  for (const std::string* error : {&drives.Error, &smbios.Error, &sysfs.Error}) {
    if (!error->empty()) {
      std::fprintf(stderr, "hibernest: %s\n", error->c_str());
      return 2;
    }
  }

  const hibernest::CommandLineRequest request =
      hibernest::ParseCommandLineRequest(drives.Remaining);
  const bool withoutWindow =
      request.What != hibernest::CommandLineRequest::Action::Window || !request.Error.empty();

  hibernest::LinuxProcessEnvironment process;
  hibernest::TerminalConsole console;
  hibernest::LinuxInstanceRegistry instances;
  hibernest::ThreadPause pause;
  // The disks, the firmware's tables, the scripts and their runs, the Rapid Start
  // settings: here, or through the privileged helper when this process has no rights
  // to them.
  const std::string programPath = process.ModulePath();
  hibernest::PrivilegedPorts rights(drives.Drives, smbios.Path, sysfs.Path,
                                    programPath.substr(0, programPath.find_last_of('/')));
  auto children = rights.Children();
  // With the window its event loop works the queue off; without it the
  // command line's own loop does. Either way closing detaches it.
  std::shared_ptr<hibernest::DispatchQueue> dispatcher;
  if (withoutWindow) {
    dispatcher = std::make_shared<hibernest::DispatchQueue>();
  } else {
    dispatcher = std::make_shared<hibernest::QtDispatcher>();
  }
  hibernest::DiskDevices& disks = rights.Disks();
  hibernest::ScriptFiles& scripts = rights.Scripts();
  // Kinds and attachments come from sysfs, which every user may read.
  hibernest::LinuxDriveKinds driveKinds;
  hibernest::SmbiosMemoryModules memory(rights.Firmware());
  hibernest::LinuxReadinessFacts readiness(sysfs.Path.empty() ? "/sys" : sysfs.Path);
  hibernest::LinuxSystemVersion system;
  // With image files for drives, the host is never asked to restart.
  hibernest::LinuxPowerControl power(drives.Drives.empty()
                                         ? hibernest::LinuxPowerControl::Drives::Host
                                         : hibernest::LinuxPowerControl::Drives::ImageFiles);
  if (withoutWindow) {
    // A JSON report owns standard output: the restart notice goes to standard error.
    hibernest::CommandLinePrompt prompt(request.Json ? std::cerr : std::cout);
    hibernest::Platform platform{
        process,    console,   instances,       pause,           scripts,         children,
        dispatcher, disks,     driveKinds,      memory,          system,          power,
        prompt,     readiness, rights.Access(), rights.Wakeup(), rights.Changes()};
    const int status = hibernest::RunCommandLine(platform, *dispatcher, request, rights.Drives(),
                                                 std::cout, std::cerr);
    rights.WaitForRuns();
    return status;
  }
  hibernest::QtPrompt prompt;
  hibernest::Platform platform{
      process,    console,   instances,       pause,           scripts,         children,
      dispatcher, disks,     driveKinds,      memory,          system,          power,
      prompt,     readiness, rights.Access(), rights.Wakeup(), rights.Changes()};
  hibernest::QtApplication application(platform, argc > 0 ? argv[0] : "hibernest", rights.Drives());
  const int exitCode = hibernest::RunProgram(platform, application);
  // A script run that outlived the window ends before the program does: the
  // interpreter is never cut off in the middle of a change.
  rights.WaitForRuns();
  return exitCode;
}
