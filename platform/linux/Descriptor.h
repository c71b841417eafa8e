#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace hibernest {

// A file descriptor that closes itself.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : Fd_(fd) {}
  ~Descriptor() {
    if (Fd_ >= 0) ::close(Fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return Fd_; }
  // Hands the descriptor over, to be closed by the caller (whose close may fail and be said).
  int Release() { return std::exchange(Fd_, -1); }

 private:
  int Fd_;
};

// Writes all of `bytes` to `fd`; false (errno set) when it cannot.
inline bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// The whole content of the file at `path`; nothing when it cannot be opened or read. A
// read error (a sysfs attribute of a device that went away answers ENODEV) is an answer
// here, not an exception as std::ifstream's buffer iterators throw it.
inline std::optional<std::string> ReadWholeFile(const std::string& path) {
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace hibernest
