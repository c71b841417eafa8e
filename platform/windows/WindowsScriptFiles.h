#pragma once

#include "platform/ScriptFiles.h"

namespace hibernest {

// Script files in the user's temporary folder, which Windows keeps for the user
// alone. The folder must be a real folder (no junction or link); the file is
// opened without following a reparse point and written only when it is a
// plain file with one name whose owner is this process's user (or the owner
// this process gives new files: the Administrators group when elevated).
// The interpreter is the system's own diskpart.exe from the system folder, the
// launcher nativecmd.exe from Hibernest's own folder: never found along PATH
// or in the current folder.
class WindowsScriptFiles final : public ScriptFiles {
 public:
  std::string PrivateFolder(const std::string& tempDir) override;
  ScriptWrite WriteScript(const std::string& path, std::string_view content) override;
  InterpreterProgram Interpreter(const std::string& programFolder, InterpreterStart how) override;
  std::string LauncherPath(const std::string& programFolder) override;
  // cmd /c, with every path in double quotes.
  std::optional<std::string> ProcessorCommand(const std::vector<std::string>& words) override;
};

// Where diskpart.exe is started from. A 32-bit program under WOW64 that opens
// the system folder (System32) is sent to the 32-bit one, where the native
// diskpart.exe does not live, so a direct start goes through the Sysnative
// alias that leads 32-bit programs to the real one; the launcher is a native
// program and sees the real System32 as it is. Both folders end in a
// backslash; empty when the folder it needs is empty, so that nothing is
// looked for elsewhere.
std::string DiskPartPath(const std::string& systemFolder, const std::string& windowsFolder,
                         bool underWow64, InterpreterStart how);

}  // namespace hibernest
