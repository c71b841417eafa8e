#pragma once

#include "platform/ScriptFiles.h"

namespace hibernest {

// Script files in the user's temporary folder, which Windows keeps for the user
// alone. The folder must be a real folder (no junction or link); the file is
// opened without following a reparse point and written only when it is a
// plain file with one name whose owner is this process's user (or the owner
// this process gives new files: the Administrators group when elevated).
// Programs are taken from Hibernest's own folder or the system folder, never
// from PATH or the current folder.
class WindowsScriptFiles final : public ScriptFiles {
 public:
  std::string PrivateFolder(const std::string& tempDir) override;
  ScriptWrite WriteScript(const std::string& path, std::string_view content) override;
  std::optional<std::string> FindProgram(const std::string& name,
                                         const std::string& programFolder) override;
};

}  // namespace hibernest
