#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/InstanceRegistry.h"

namespace hibernest {

// A running instance holds an advisory lock (flock) on "<name>.lock" and
// listens on the Unix socket "<name>.sock" beside it. Both live in the user's
// runtime folder ($XDG_RUNTIME_DIR), or else in a folder under the temporary
// folder that only the user can enter. The lock dies with the process.
class LinuxInstanceRegistry final : public InstanceRegistry {
 public:
  // `folder` overrides the runtime folder (tests); empty means the default.
  explicit LinuxInstanceRegistry(std::string folder = {});

  bool IsHeld(const std::string& name) override;
  bool Hold(const std::string& name) override;
  bool PostSignal(const std::string& name, unsigned message) override;

  // Signals this instance accepted from a process of the same user.
  unsigned SignalsReceived() const { return SignalsReceived_->load(); }

  static std::string DefaultFolder();

 private:
  std::string PathOf(const std::string& name, const char* suffix) const;
  void Listen(const std::string& socketPath);

  std::string Folder_;
  int LockFd_ = -1;
  // Shared with the listening thread, which outlives nothing it does not own.
  std::shared_ptr<std::atomic<unsigned>> SignalsReceived_ =
      std::make_shared<std::atomic<unsigned>>(0);
};

}  // namespace hibernest
