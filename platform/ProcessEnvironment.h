#pragma once

#include <string>

namespace hibernest {

// What the running process knows about itself.
class ProcessEnvironment {
 public:
  virtual ~ProcessEnvironment() = default;

  // Full path of the running program file.
  virtual std::string ModulePath() = 0;
  // The whole command line as the system gives it, program path included.
  virtual std::string CommandLine() = 0;
  // The system's temporary folder, ending in a path delimiter; empty when there is none.
  virtual std::string TempPath() = 0;
};

}  // namespace hibernest
