#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/LaunchEnvironment.h"

namespace hibernest {

// An environment and programs in memory; records every start and every look at a file.
class FakeLaunchEnvironment final : public LaunchEnvironment {
 public:
  struct Launch {
    std::string program;
    std::vector<std::string> arguments;
    bool searchPath;
    friend bool operator==(const Launch&, const Launch&) = default;
  };

  std::string StandardCommandProcessor() override { return "sh"; }
  std::optional<std::string> Variable(const std::string& name) override {
    const auto found = Variables.find(name);
    if (found == Variables.end()) return std::nullopt;
    return found->second;
  }
  bool FileExists(const std::string& path) override {
    Looked.push_back(path);
    return Outcomes.count(path) != 0 && Outcomes[path] != LaunchOutcome::NotFound;
  }
  LaunchOutcome RunAndWait(const std::string& program, const std::vector<std::string>& arguments,
                           bool searchPath) override {
    Launches.push_back({program, arguments, searchPath});
    const auto outcome = Outcomes.find(program);
    return outcome == Outcomes.end() ? LaunchOutcome::NotFound : outcome->second;
  }

  std::map<std::string, std::string> Variables;
  // How a start of each program goes; programs not listed are not found.
  std::map<std::string, LaunchOutcome> Outcomes{{"sh", LaunchOutcome::Ran}};
  std::vector<std::string> Looked;
  std::vector<Launch> Launches;
};

}  // namespace hibernest
