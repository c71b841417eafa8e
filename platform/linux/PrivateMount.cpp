/*
 * Mounts a file system on a fresh folder for the object's lifetime and takes both away at the end.
 * Failures are kept as text for the caller to check, not thrown.
 */
#include "platform/linux/PrivateMount.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/linux/LinuxInstanceRegistry.h"

namespace hibernest {
namespace {

constexpr int kUnmountTries = 5;

}  // namespace

PrivateMount::PrivateMount(const std::string& device, const std::string& type) {
  std::string pattern = LinuxInstanceRegistry::DefaultFolder() + "/mount-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) {
    Error_ = "no folder to mount it on (" + pattern + "): " + std::strerror(errno);
    return;
  }
  // Set before mounting, so that the destructor removes the folder even when the mount fails.
  Folder_ = name.data();
  if (::mount(device.c_str(), Folder_.c_str(), type.c_str(), MS_NOSUID | MS_NODEV | MS_NOEXEC,
              nullptr) != 0) {
    Error_ =
        "mounting " + device + " (" + type + ") on " + Folder_ + " failed: " + std::strerror(errno);
    return;
  }
  Mounted_ = true;
}

PrivateMount::~PrivateMount() {
  if (Mounted_) {
    bool unmounted = false;
    for (int i = 0; i < kUnmountTries && !unmounted; ++i) {
      unmounted = ::umount2(Folder_.c_str(), 0) == 0;
      // Only EBUSY can pass with time. Five tries with 200 ms after each wait one second at most.
      if (!unmounted && errno != EBUSY) break;
      if (!unmounted) ::usleep(200000);  // a tool's last reference is still going away
    }
    // Lazily, as a last resort: it goes as soon as nothing uses it.
    if (!unmounted) ::umount2(Folder_.c_str(), MNT_DETACH);
  }
  // rmdir takes only an empty folder, so it cannot delete files of a file system still mounted
  // there.
  if (!Folder_.empty()) ::rmdir(Folder_.c_str());
}

}  // namespace hibernest
