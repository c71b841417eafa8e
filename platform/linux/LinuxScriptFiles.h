#pragma once

#include "platform/ScriptFiles.h"

namespace hibernest {

// Script files in a folder that only the user may enter, so nobody else can
// put a link or a file of their own where the script goes: the folder is
// "hibernest-UID" under the temporary folder when it is a real folder of this
// user with no rights for others, else a new folder of a unique name. The file
// is opened without following links and written only when it is a plain file
// of this user with no second name.
class LinuxScriptFiles final : public ScriptFiles {
 public:
  std::string PrivateFolder(const std::string& tempDir) override;
  ScriptWrite WriteScript(const std::string& path, std::string_view content) override;
  // Hibernest's own hibernest-diskpart, found as FindProgram finds it; it
  // takes the drives and the expected disk and partition.
  InterpreterProgram Interpreter(const std::string& programFolder, InterpreterStart how) override;
  // nativecmd beside the program.
  std::string LauncherPath(const std::string& programFolder) override;
  // The launcher hands the command to sh -c.
  std::optional<std::string> ProcessorCommand(const std::vector<std::string>& words) override;

  // The full path of the program `name`: in `programFolder` when it is there,
  // else in the first absolute folder of PATH that has it, so that what runs
  // never depends on the folder Hibernest was started from; nothing otherwise.
  static std::optional<std::string> FindProgram(const std::string& name,
                                                const std::string& programFolder);
};

}  // namespace hibernest
