#pragma once

#include <string>

namespace hibernest {

// A file system mounted for as long as this lives, for the tools that work
// only on a mounted file system (btrfs resize, xfs_growfs). The mount point is
// a fresh folder of mode 0700 under the user's private runtime folder, so no
// other user reaches the files through it. It is unmounted and its folder
// removed when this goes.
//
// The mount is made where every other mount is, on purpose: a mount namespace
// of this process's own would copy every mount that exists at that moment,
// and where the root mount does not propagate (containers, systems without
// systemd) those copies would keep the other file systems busy until this
// process ends. A user who unmounted one of them meanwhile would be told it
// was done while its device was still in use and its last writes were still
// pending.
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
