#include "platform/remote/RemoteScriptFiles.h"

#include "platform/remote/RemoteCall.h"

namespace hibernest {

std::string RemoteScriptFiles::PrivateFolder(const std::string& /*tempDir*/) {
  return AskHelper<std::string>(Helper_, FrameKind::PrivateFolder).value_or(std::string());
}

ScriptWrite RemoteScriptFiles::WriteScript(const std::string& path, std::string_view content) {
  const HelperClient::Answer answer =
      Helper_.Call(FrameKind::WriteScript, WireWriter().Text(path).Text(content).Take());
  return ScriptWrite{answer.Error};
}

InterpreterProgram RemoteScriptFiles::Interpreter(const std::string& /*programFolder*/,
                                                  InterpreterStart /*how*/) {
  // The helper starts the interpreter itself, always directly. Without the
  // helper the program has no path, and so fails to start.
  return AskHelper<InterpreterProgram>(Helper_, FrameKind::Interpreter)
      .value_or(InterpreterProgram{});
}

std::string RemoteScriptFiles::LauncherPath(const std::string& programFolder) {
  return Local_.LauncherPath(programFolder);
}

std::optional<std::string> RemoteScriptFiles::ProcessorCommand(
    const std::vector<std::string>& words) {
  return Local_.ProcessorCommand(words);
}

}  // namespace hibernest
