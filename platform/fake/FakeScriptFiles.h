/*
 * Keeps written scripts in a map and looks programs up in a set of full paths, so nothing here
 * touches the real file system. A test fills Programs and PathFolders before the code asks for an
 * interpreter, and reads Files and WriteCount afterwards.
 */
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "exec/CommandLine.h"
#include "platform/InterpreterExitStatus.h"
#include "platform/ScriptFiles.h"

namespace hibernest {

// Script files in memory, and programs that exist only by name.
class FakeScriptFiles final : public ScriptFiles {
 public:
  std::string PrivateFolder(const std::string& tempDir) override {
    std::string folder = tempDir;
    // Adds the slash only where it is missing: "/tmp" and "/tmp/" both give
    // "/tmp/hibernest-1000/".
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder + "hibernest-1000/";
  }

  ScriptWrite WriteScript(const std::string& path, std::string_view content) override {
    // Counted before the check, so failed writes are included; those leave Files as it was.
    ++WriteCount;
    if (!CanWrite) return {"no room left on the device"};
    Files[path] = std::string(content);
    return {};
  }

  // Hibernest's own interpreter, found beside the program or along the PATH folders.
  InterpreterProgram Interpreter(const std::string& programFolder,
                                 InterpreterStart /*how*/) override {
    // The program's own folder comes first and so wins over the PATH folders, which are tried in
    // their order.
    std::vector<std::string> folders{programFolder};
    folders.insert(folders.end(), PathFolders.begin(), PathFolders.end());
    for (std::string folder : folders) {
      if (folder.empty() || folder.back() != '/') folder += '/';
      if (Programs.count(folder + kInterpreter) != 0) {
        return {folder + kInterpreter, true, InterpreterInUse, kErrorLinePrefix};
      }
    }
    // Found nowhere: the bare name goes back without a folder, and the other values are the same
    // as for a found program.
    return {kInterpreter, true, InterpreterInUse, kErrorLinePrefix};
  }

  std::string LauncherPath(const std::string& programFolder) override {
    return programFolder + (programFolder.ends_with('/') ? "" : "/") + "nativecmd";
  }

  std::optional<std::string> ProcessorCommand(const std::vector<std::string>& words) override {
    return ShellCommand(words);
  }

  bool CanWrite = true;
  int WriteCount = 0;
  std::map<std::string, std::string> Files;
  static constexpr const char* kInterpreter = "hibernest-diskpart";
  static constexpr const char* kErrorLinePrefix = "hibernest-diskpart: ";
  std::set<std::string> Programs;  // full paths of the programs that exist
  std::vector<std::string> PathFolders;
};

}  // namespace hibernest
