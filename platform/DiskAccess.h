#pragma once

#include <string>

namespace hibernest {

// Whether this process can reach the disks. A window that runs as the signed-in
// user reaches them through a privileged helper, which an administrator must
// allow; the answer can be no, and the user can be asked again.
class DiskAccess {
 public:
  virtual ~DiskAccess() = default;

  // Empty when the disks can be reached; else why not, for the log. Asks for the
  // rights the first time, when they have not been asked for yet.
  virtual std::string Refusal() = 0;
  // Asks for the rights once more after a refusal; true when they are now there.
  virtual bool AskAgain() = 0;
};

// A process that reaches the disks itself: root on Linux, or a program that an
// elevation started (the Windows manifest asks for it). Nothing to ask.
class GrantedDiskAccess final : public DiskAccess {
 public:
  std::string Refusal() override { return {}; }
  bool AskAgain() override { return true; }
};

}  // namespace hibernest
