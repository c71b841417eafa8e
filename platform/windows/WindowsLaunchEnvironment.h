#pragma once

#include "platform/LaunchEnvironment.h"

namespace hibernest {

// nativecmd's view of Windows. A program is started with the command line made
// of its arguments joined by single blanks, with no quoting added: the command
// reaches the command processor exactly as nativecmd received it. A program
// "looked for along PATH" is taken from the system folder instead, so what runs
// never depends on PATH or the current folder.
class WindowsLaunchEnvironment final : public LaunchEnvironment {
 public:
  std::string StandardCommandProcessor() override { return "cmd.exe"; }
  std::optional<std::string> Variable(const std::string& name) override;
  bool FileExists(const std::string& path) override;
  LaunchOutcome RunAndWait(const std::string& program, const std::vector<std::string>& arguments,
                           bool searchPath) override;
};

}  // namespace hibernest
