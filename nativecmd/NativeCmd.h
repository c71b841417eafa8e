#pragma once

#include <string>
#include <vector>

#include "platform/LaunchEnvironment.h"

namespace hibernest {

// The switch after which a command processor runs one command and ends. It
// follows the processor: "/c" for cmd (a file name of "cmd" or "cmd.exe" in any
// letter case), "-c" for every other, since every POSIX shell takes -c.
std::string RunSwitchFor(const std::string& processor);

// nativecmd. Only argument 1 is used: the command. The command processor that
// COMSPEC names is started under exactly that name with the run switch and the
// command as its two arguments (so the command reaches it whole, as one text);
// when COMSPEC is not set, or names a file that is missing or may not be run,
// the system's standard command processor is started instead. The standard streams,
// environment and current folder are handed on. The result, the exit code, is
// always 0.
int RunNativeCmd(const std::vector<std::string>& arguments, LaunchEnvironment& system);

}  // namespace hibernest
