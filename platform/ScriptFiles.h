#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hibernest {

// The outcome of writing a script file.
struct ScriptWrite {
  std::string Failure;  // empty when the file holds the script
  bool Written() const { return Failure.empty(); }
};

// How the interpreter is started: by Hibernest itself, or by the launcher,
// which is a native program also where Hibernest's own program is not.
enum class InterpreterStart { Direct, ThroughLauncher };

// The program that runs partitioning scripts.
struct InterpreterProgram {
  std::string Path;
  // Hibernest's own interpreter is told the drives it may reach and the disk
  // and partition a script must find; the system's own takes the script alone.
  bool TakesDriveArguments = false;
  // The exit code that says the device is in use. After it the create
  // workflow sets the new partition's type by a script of its own.
  std::uint32_t DeviceInUseCode = 0;
  // How the interpreter's own error lines begin, which say why a run failed. Empty: it
  // marks none (the system's diskpart), and its failure text is the last paragraph, the
  // lines after the last blank one, of a failed run's output.
  std::string ErrorLinePrefix;
};

// Where partitioning scripts are written, and where the program that runs them is.
class ScriptFiles {
 public:
  virtual ~ScriptFiles() = default;

  // A folder under `tempDir` that only this user may enter, made when missing,
  // ending in a path delimiter; empty when no such folder can be had.
  virtual std::string PrivateFolder(const std::string& tempDir) = 0;
  // Creates the file `path` directly in a folder from PrivateFolder, or empties
  // it, and writes `content`. Never follows a link; refuses a folder that is no
  // longer private and anything but a plain file of this user with one name.
  virtual ScriptWrite WriteScript(const std::string& path, std::string_view content) = 0;
  // The interpreter that runs the scripts, as it is started `how`: its full
  // path when it is there, else its bare name, which then fails to start.
  virtual InterpreterProgram Interpreter(const std::string& programFolder,
                                         InterpreterStart how) = 0;
  // The full path of the launcher that hands a command to the command
  // processor; it lies beside Hibernest's own program.
  virtual std::string LauncherPath(const std::string& programFolder) = 0;
  // The words as one command for the command processor the launcher uses;
  // nothing when a word cannot be written so that the processor takes it as it is.
  virtual std::optional<std::string> ProcessorCommand(const std::vector<std::string>& words) = 0;
};

}  // namespace hibernest
