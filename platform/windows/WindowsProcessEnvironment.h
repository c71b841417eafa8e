#pragma once

#include "platform/ProcessEnvironment.h"

namespace hibernest {

// The running program's own path, command line and temporary folder, as the
// system gives them in UTF-16, handed on in UTF-8.
class WindowsProcessEnvironment final : public ProcessEnvironment {
 public:
  std::string ModulePath() override;
  std::string CommandLine() override;
  std::string TempPath() override;
};

}  // namespace hibernest
