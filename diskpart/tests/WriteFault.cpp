// Loaded with LD_PRELOAD into hibernest-diskpart by the fault test. Just before
// the process's N-th write to a file (N from HIBERNEST_FAULT_WRITE), it ends as
// a power cut or SIGKILL would end it: at once, nothing flushed or closed. Or
// the N-th write (N from HIBERNEST_LOSE_WRITE) is lost: it says it wrote
// everything and writes nothing, as a disk that fails a write the kernel has
// already acknowledged; the file HIBERNEST_LOST_MARK is made when that happens.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

constexpr int kFaultStatus = 86;  // how the test tells a fault from a normal end
std::atomic<long> writes{0};

long Point(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? 0 : std::atol(value);
}

bool Armed() {
  // Only the interpreter itself; the file-system tools it starts inherit LD_PRELOAD.
  static const bool armed =
      std::strcmp(program_invocation_short_name, "hibernest-diskpart") == 0 &&
      (Point("HIBERNEST_FAULT_WRITE") > 0 || Point("HIBERNEST_LOSE_WRITE") > 0);
  return armed;
}

// Counts a write; true when it is the one to lose.
bool Count(int fd) {
  if (fd <= 2 || !Armed()) return false;  // the console is no write point
  const long at = ++writes;
  if (at == Point("HIBERNEST_FAULT_WRITE")) _exit(kFaultStatus);
  if (at != Point("HIBERNEST_LOSE_WRITE")) return false;
  if (const char* mark = std::getenv("HIBERNEST_LOST_MARK")) {
    ::close(::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  }
  return true;
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t count) {
  static const auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
  return Count(fd) ? static_cast<ssize_t>(count) : next(fd, buf, count);
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
  static const auto next = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return Count(fd) ? static_cast<ssize_t>(count) : next(fd, buf, count, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off64_t offset) {
  static const auto next = Next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  return Count(fd) ? static_cast<ssize_t>(count) : next(fd, buf, count, offset);
}
}
