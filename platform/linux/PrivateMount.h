#pragma once

#include <string>

namespace hibernest {

// A file system mounted for as long as this lives, for the tools that work
// only on a mounted file system (btrfs resize, xfs_growfs). The mount point is
// a fresh folder under the user's private runtime folder, and the mount is
// made in a mount namespace of this process's own, so no other program sees
// it and it ends with the process at the latest. It is unmounted and its
// folder removed when this goes.
class PrivateMount {
 public:
  PrivateMount(const std::string& device, const std::string& type);
  ~PrivateMount();
  PrivateMount(const PrivateMount&) = delete;
  PrivateMount& operator=(const PrivateMount&) = delete;

  bool Ok() const { return Error_.empty(); }
  const std::string& Error() const { return Error_; }
  const std::string& Folder() const { return Folder_; }

 private:
  std::string Folder_;
  std::string Error_;
  bool Mounted_ = false;
};

}  // namespace hibernest
