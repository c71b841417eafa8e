#pragma once

#include <unistd.h>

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

}  // namespace hibernest
