// Loaded with LD_PRELOAD into hibernest-diskpart by the fault test: just before
// the process's N-th write to a file (N from HIBERNEST_FAULT_WRITE), it ends as
// a power cut or SIGKILL would end it: at once, nothing flushed or closed.
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

constexpr int kFaultStatus = 86;  // how the test tells a fault from a normal end
std::atomic<long> writes{0};

bool Armed() {
  // Only the interpreter itself; the file-system tools it starts inherit LD_PRELOAD.
  static const bool armed = std::strcmp(program_invocation_short_name, "hibernest-diskpart") == 0 &&
                            std::getenv("HIBERNEST_FAULT_WRITE") != nullptr;
  return armed;
}

void Count(int fd) {
  if (fd <= 2 || !Armed()) return;  // the console is no write point
  const long at = ++writes;
  if (at == std::atol(std::getenv("HIBERNEST_FAULT_WRITE"))) _exit(kFaultStatus);
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t count) {
  static const auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
  Count(fd);
  return next(fd, buf, count);
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
  static const auto next = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  Count(fd);
  return next(fd, buf, count, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off64_t offset) {
  static const auto next = Next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  Count(fd);
  return next(fd, buf, count, offset);
}
}
