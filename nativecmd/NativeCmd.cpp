/*
 * Starts a command processor with one command and returns 0 whatever comes of it. RunNativeCmd
 * tries the processor that COMSPEC names and falls back on RunStandardProcessor; both take the
 * switch from RunSwitchFor.
 */
#include "nativecmd/NativeCmd.h"

#include <optional>

namespace hibernest {
namespace {

LaunchOutcome RunStandardProcessor(const std::string& command, LaunchEnvironment& system) {
  const std::string processor = system.StandardCommandProcessor();
  return system.RunAndWait(processor, {processor, RunSwitchFor(processor), command}, true);
}

}  // namespace

std::string RunSwitchFor(const std::string& processor) {
  // Both separators count on every platform: "C:\Windows\System32\Cmd.exe" leaves "Cmd.exe", which
  // the loop turns into "cmd.exe".
  const auto folderEnd = processor.find_last_of("/\\");
  std::string name = folderEnd == std::string::npos ? processor : processor.substr(folderEnd + 1);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name == "cmd" || name == "cmd.exe" ? "/c" : "-c";
}

int RunNativeCmd(const std::vector<std::string>& arguments, LaunchEnvironment& system) {
  const std::optional<std::string> comspec = system.Variable("COMSPEC");
  if (arguments.size() < 2) {
    if (comspec) system.FileExists(*comspec);  // only looked at: nothing depends on it
    return 0;
  }
  const std::string& command = arguments[1];
  if (!comspec) {
    RunStandardProcessor(command, system);
    return 0;
  }
  const LaunchOutcome outcome =
      system.RunAndWait(*comspec, {*comspec, RunSwitchFor(*comspec), command}, false);
  // Only a processor that could not be started leads to the second one. Any other outcome, Failed
  // included, ends here, so a command that has run is not run twice.
  if (outcome == LaunchOutcome::NotFound || outcome == LaunchOutcome::AccessDenied) {
    RunStandardProcessor(command, system);
  }
  return 0;
}

}  // namespace hibernest
