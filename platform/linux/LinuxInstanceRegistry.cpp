/*
 * Lets the processes of one user find each other by name through a lock file and a Unix socket in
 * a private folder. Hold takes the lock first and only then sets up the socket and its listening
 * thread, so a second instance never replaces the socket of a live one. IsHeld probes the same
 * lock without keeping it, and PostSignal sends one twelve-byte message for the listener to count.
 * These three calls check the folder anew each time and return false when it is not private.
 */
#include "platform/linux/LinuxInstanceRegistry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace hibernest {
namespace {

// A folder is private when it is a real folder of this user that nobody else may enter.
bool IsPrivateFolder(const std::string& path) {
  struct stat info {};
  // lstat looks at a link itself, not at its target, so a linked folder does not count. The mask
  // 077 covers all group and other bits: mode 0700 passes, 0750 does not.
  if (::lstat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

std::string TempFolder() {
  const char* fromEnvironment = std::getenv("TMPDIR");
  return (fromEnvironment != nullptr && *fromEnvironment != '\0') ? fromEnvironment : "/tmp";
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  // sun_path must hold the path and its terminating zero: with the 108 bytes it has on Linux, 107
  // characters fit and 108 are refused.
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool PeerIsSameUser(int connection) {
  ucred peer{};
  socklen_t length = sizeof(peer);
  return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
         peer.uid == ::getuid();
}

// A stream socket may deliver a message in pieces, so reading goes on until all bytes are in; an
// end of file before that counts as failure.
bool ReadAll(int fd, void* buffer, std::size_t size) {
  auto* bytes = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t got = ::read(fd, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

LinuxInstanceRegistry::LinuxInstanceRegistry(std::string folder)
    : Folder_(folder.empty() ? DefaultFolder() : std::move(folder)) {}

std::string LinuxInstanceRegistry::DefaultFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && IsPrivateFolder(runtime)) return runtime;
  // The result of mkdir is not looked at, because the folder may exist from an earlier run;
  // IsPrivateFolder judges it before each use.
  const std::string folder = TempFolder() + "/hibernest-" + std::to_string(::getuid());
  ::mkdir(folder.c_str(), 0700);
  return folder;
}

std::string LinuxInstanceRegistry::PathOf(const std::string& name, const char* suffix) const {
  return Folder_ + "/" + name + suffix;
}

bool LinuxInstanceRegistry::IsHeld(const std::string& name) {
  if (!IsPrivateFolder(Folder_)) return false;
  const int fd = ::open(PathOf(name, ".lock").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // Only EWOULDBLOCK means that the lock is taken. flock ties the lock to the open file, so the
  // answer is true also when this very process holds it.
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // closing also drops the lock this probe may have taken
  return held;
}

bool LinuxInstanceRegistry::Hold(const std::string& name) {
  if (!IsPrivateFolder(Folder_)) return false;
  const int fd =
      ::open(PathOf(name, ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  LockFd_ = fd;  // held, never closed: the lock ends with the process
  Listen(PathOf(name, ".sock"));
  return true;
}

// Returns silently when the socket cannot be set up: the instance still holds its lock, but
// receives no signals.
void LinuxInstanceRegistry::Listen(const std::string& socketPath) {
  sockaddr_un address{};
  if (!FillAddress(socketPath, address)) return;
  const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (server < 0) return;
  ::unlink(socketPath.c_str());  // a socket left by an instance that died; we hold the lock
  // bind creates the socket file with permissions cut by the umask, so this leaves it to the user
  // alone. The mask is process-wide and is put back at once.
  const mode_t oldMask = ::umask(077);
  const bool bound = ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::umask(oldMask);
  if (!bound || ::listen(server, 4) != 0) {
    ::close(server);
    return;
  }
  // The signal asks nothing of this instance: it is accepted and changes nothing.
  std::thread([received = SignalsReceived_, server] {
    for (;;) {
      const int connection = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      std::array<std::uint32_t, 3> message{};
      if (PeerIsSameUser(connection) && ReadAll(connection, message.data(), sizeof(message))) {
        ++*received;
      }
      ::close(connection);
    }
  }).detach();
}

bool LinuxInstanceRegistry::PostSignal(const std::string& name, unsigned message) {
  sockaddr_un address{};
  if (!IsPrivateFolder(Folder_) || !FillAddress(PathOf(name, ".sock"), address)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool sent = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  if (sent) {
    const std::array<std::uint32_t, 3> packet{message, 0, 0};  // message, wParam, lParam
    sent = ::write(fd, packet.data(), sizeof(packet)) == static_cast<ssize_t>(sizeof(packet));
  }
  ::close(fd);
  return sent;
}

}  // namespace hibernest
