#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hibernest {

// The outcome of writing a script file.
struct ScriptWrite {
  std::string Failure;  // empty when the file holds the script
  bool Written() const { return Failure.empty(); }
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
  // The full path of the program `name`: in `programFolder` when it is there,
  // else in the first absolute folder of PATH that has it; nothing otherwise.
  virtual std::optional<std::string> FindProgram(const std::string& name,
                                                 const std::string& programFolder) = 0;
};

}  // namespace hibernest
