#pragma once

#include "platform/ScriptFiles.h"
#include "platform/remote/HelperClient.h"

namespace hibernest {

// Scripts of a window that runs as the user: they are written into the
// privileged helper's own folder, which only root may enter, and run by the
// interpreter the helper found. Quoting a command is plain text work, done here.
class RemoteScriptFiles final : public ScriptFiles {
 public:
  // `local`: the system's own adapter, for the launcher and the quoting.
  RemoteScriptFiles(HelperClient& helper, ScriptFiles& local) : Helper_(helper), Local_(local) {}

  std::string PrivateFolder(const std::string& tempDir) override;
  ScriptWrite WriteScript(const std::string& path, std::string_view content) override;
  InterpreterProgram Interpreter(const std::string& programFolder, InterpreterStart how) override;
  std::string LauncherPath(const std::string& programFolder) override;
  std::optional<std::string> ProcessorCommand(const std::vector<std::string>& words) override;

 private:
  HelperClient& Helper_;
  ScriptFiles& Local_;
};

}  // namespace hibernest
