// Preloaded into ntfsresize by hibernest-diskpart (LinuxFileSystems).
//
// ntfsresize moves a file's clusters with plain buffered writes and then
// rewrites the file's record to point at the new clusters, with no flush in
// between. The kernel writes dirty pages back in any order, so a power cut can
// leave the record on the disk pointing at clusters whose copy never got there:
// the file's content is lost although the volume checks clean.
//
// Here every write to a block device that does not go on from the previous one
// (right where it ended, with the same length) first makes the writes before it
// durable. A run of cluster copies so stays one stream with no flush inside it,
// and each record, bitmap or boot sector write waits for everything written
// before it. If that flush fails, so does the write: the tool stops before a
// record could point at data that may not be there.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <mutex>
#include <optional>

namespace {

struct Stream {
  dev_t Device = 0;    // the block device written, 0 while none
  bool Dirty = false;  // written since the last flush
  off64_t End = 0;     // where the last write ended
  size_t Length = 0;   // and how long it was
};

constexpr int kStreams = 4096;
std::array<Stream, kStreams> streams;
std::mutex lock;

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The stream of a descriptor open on a block device; none for anything else.
// Looked at on every write, as a closed descriptor's number is reused.
Stream* StreamOf(int fd) {
  struct stat status {};
  if (fd < 0 || fd >= kStreams || ::fstat(fd, &status) != 0 || !S_ISBLK(status.st_mode)) {
    return nullptr;
  }
  Stream& stream = streams[static_cast<size_t>(fd)];
  if (stream.Device != status.st_rdev) stream = Stream{status.st_rdev};
  return &stream;
}

// Writes `count` bytes through `write` at `at` (at the descriptor's position
// without it) after making the writes before it durable, unless it goes on from
// the last one. Anything but a block device is written straight through.
template <typename Write>
ssize_t Ordered(int fd, size_t count, std::optional<off64_t> at, Write write) {
  const std::lock_guard<std::mutex> guard(lock);
  Stream* stream = StreamOf(fd);
  const off64_t offset = stream == nullptr ? -1 : at ? *at : ::lseek64(fd, 0, SEEK_CUR);
  if (offset < 0) return write();
  const bool goesOn = offset == stream->End && count == stream->Length;
  if (stream->Dirty && !goesOn) {
    if (::fdatasync(fd) != 0) return -1;
    stream->Dirty = false;
  }
  const ssize_t written = write();
  if (written > 0) {
    stream->Dirty = true;
    stream->End = offset + written;
    stream->Length = static_cast<size_t>(written);
  }
  return written;
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t count) {
  static const auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
  return Ordered(fd, count, std::nullopt, [&] { return next(fd, buf, count); });
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
  static const auto next = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return Ordered(fd, count, offset, [&] { return next(fd, buf, count, offset); });
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off64_t offset) {
  static const auto next = Next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  return Ordered(fd, count, offset, [&] { return next(fd, buf, count, offset); });
}

}  // extern "C"
