#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hibernest {

// How a start of a program went.
enum class LaunchOutcome {
  Ran,           // started and waited for, whatever its exit code
  NotFound,      // no such file
  AccessDenied,  // the file may not be run
  Failed,        // any other reason
};

// What nativecmd needs of the system to hand a command to the command processor.
class LaunchEnvironment {
 public:
  virtual ~LaunchEnvironment() = default;

  // The command processor to fall back to, to be started with searchPath: "sh"
  // on Linux, "cmd.exe" on Windows.
  virtual std::string StandardCommandProcessor() = 0;
  // The value of the environment variable `name`; nothing when it is not set.
  virtual std::optional<std::string> Variable(const std::string& name) = 0;
  // Whether a file of that name exists; no rights are tested.
  virtual bool FileExists(const std::string& path) = 0;
  // Starts `program` with `arguments` (the first is the name it is started
  // under), under exactly that name or, with `searchPath`, looked for along
  // PATH; it inherits the standard streams, the environment and the current
  // folder. Waits until it has ended.
  virtual LaunchOutcome RunAndWait(const std::string& program,
                                   const std::vector<std::string>& arguments, bool searchPath) = 0;
};

}  // namespace hibernest
