#pragma once

#include <string>
#include <vector>

#include "platform/ChildProcesses.h"

namespace hibernest {

// Children started with CreateProcessW: no window, standard input from NUL,
// standard output and standard error into one pipe, and no handle of the
// parent but those two inherited. A program named without a folder is taken
// from the system folder (diskpart.exe, cmd.exe), never looked for along PATH
// or in the current folder. The arguments are quoted by the rules that split
// them again, so every child receives them as they were given. The end of a
// child is watched on its process handle, so a run ends with the child even
// when a program it left behind keeps the pipe open.
class WindowsChildProcesses final : public ChildProcesses {
 public:
  ChildStart Start(const std::vector<std::string>& arguments) override;
};

// The command line whose split gives `arguments` back: each argument as it is
// when it needs no quotes, else in double quotes with backslashes doubled
// before a quote and quotes escaped.
std::string WindowsCommandLine(const std::vector<std::string>& arguments);

}  // namespace hibernest
