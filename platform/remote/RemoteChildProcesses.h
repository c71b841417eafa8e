#pragma once

#include "platform/ChildProcesses.h"
#include "platform/remote/HelperClient.h"

namespace hibernest {

// Children of a window that runs as the user: the privileged helper starts
// the interpreter and relays its output and exit code. The helper starts
// nothing else, so any other program is refused with the helper's reason.
class RemoteChildProcesses final : public ChildProcesses {
 public:
  explicit RemoteChildProcesses(HelperClient& helper) : Helper_(helper) {}

  ChildStart Start(const std::vector<std::string>& arguments) override;

 private:
  HelperClient& Helper_;
};

}  // namespace hibernest
