#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ScriptFiles.h"

namespace hibernest {

// Script files in memory, and programs that exist only by name.
class FakeScriptFiles final : public ScriptFiles {
 public:
  std::string PrivateFolder(const std::string& tempDir) override {
    std::string folder = tempDir;
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder + "hibernest-1000/";
  }

  ScriptWrite WriteScript(const std::string& path, std::string_view content) override {
    ++WriteCount;
    if (!CanWrite) return {"no room left on the device"};
    Files[path] = std::string(content);
    return {};
  }

  std::optional<std::string> FindProgram(const std::string& name,
                                         const std::string& programFolder) override {
    std::vector<std::string> folders{programFolder};
    folders.insert(folders.end(), PathFolders.begin(), PathFolders.end());
    for (std::string folder : folders) {
      if (folder.empty() || folder.back() != '/') folder += '/';
      if (Programs.count(folder + name) != 0) return folder + name;
    }
    return std::nullopt;
  }

  bool CanWrite = true;
  int WriteCount = 0;
  std::map<std::string, std::string> Files;
  std::set<std::string> Programs;  // full paths of the programs that exist
  std::vector<std::string> PathFolders;
};

}  // namespace hibernest
