#pragma once

#include "platform/ProcessEnvironment.h"

namespace hibernest {

// The running process as Linux describes it in /proc/self.
class LinuxProcessEnvironment final : public ProcessEnvironment {
 public:
  std::string ModulePath() override;
  // The arguments of /proc/self/cmdline joined by single blanks.
  std::string CommandLine() override;
  // $TMPDIR when it is set, otherwise /tmp, with a trailing slash.
  std::string TempPath() override;
};

}  // namespace hibernest
