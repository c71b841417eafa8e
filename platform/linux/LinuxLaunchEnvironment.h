/*
 * Declares the Linux launch environment, which looks up variables and files, names sh as the
 * standard command processor, and runs programs as child processes that it waits for.
 */
#pragma once

#include "platform/LaunchEnvironment.h"

namespace hibernest {

// The running process's environment; programs started with posix_spawn.
class LinuxLaunchEnvironment final : public LaunchEnvironment {
 public:
  std::string StandardCommandProcessor() override { return "sh"; }
  std::optional<std::string> Variable(const std::string& name) override;
  bool FileExists(const std::string& path) override;
  LaunchOutcome RunAndWait(const std::string& program, const std::vector<std::string>& arguments,
                           bool searchPath) override;
};

}  // namespace hibernest
