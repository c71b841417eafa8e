/*
 * Checks a partition table after it was written, and puts saved table areas back. Both public
 * functions return the reason for a failure as text, and empty text for success.
 * WrittenTableProblem reads the table through the cache, compares its areas with the disk, and
 * only then judges the content: those checks use cached data, which speaks for the disk only once
 * the two are equal. PutBackAreas writes all areas, flushes once, and then reads each back through
 * StraightReader.
 */
#include "platform/linux/WrittenTable.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/linux/AlignedRead.h"
#include "platform/linux/Descriptor.h"
#include "platform/linux/FdiskContext.h"
#include "platform/linux/GptCopies.h"

namespace hibernest {
namespace {

using Bytes = std::vector<unsigned char>;

// Reads runs of bytes from the disk itself, past the kernel's cache. A file on a
// file system without direct reads (tmpfs) has no disk behind its cache, so
// there the cache is read.
class StraightReader {
 public:
  explicit StraightReader(const std::string& path)
      : Path_(path), Direct_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECT)) {
    if (Direct_.Get() >= 0) return;
    // Copied at once, before another call can change errno. EINVAL is how open() answers when the
    // file system has no direct reads, and only then is the cache used instead. Any other error is
    // kept as text for Problem(), which callers ask before reading.
    const int error = errno;
    if (error == EINVAL) {
      Cached_.emplace(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    } else {
      Error_ = ErrnoText(error);
    }
  }
  std::optional<Bytes> Read(std::uint64_t offset, std::size_t size) const {
    const int fd = Cached_ ? Cached_->Get() : Direct_.Get();
    return fd < 0 ? std::nullopt : ReadAligned(fd, offset, size);
  }
  // Why the disk cannot be read straight; empty when it can.
  std::string Problem() const {
    return Error_.empty() ? std::string()
                          : "cannot open " + Path_ + " to read it straight: " + Error_;
  }

 private:
  std::string Path_;
  Descriptor Direct_;
  std::optional<Descriptor> Cached_;
  std::string Error_;
};

// The first run of table bytes that the disk holds otherwise than the cache;
// empty when every one is the same.
std::string DiskAndCacheDiffer(const std::string& path, int cached,
                               const std::vector<AreaPlace>& places) {
  const StraightReader disk(path);
  if (std::string problem = disk.Problem(); !problem.empty()) return problem;
  for (const AreaPlace& place : places) {
    const std::optional<Bytes> onDisk = disk.Read(place.Offset, place.Size);
    const std::optional<Bytes> inCache = ReadAligned(cached, place.Offset, place.Size);
    // Tested before the comparison, so that two failed reads never pass for equal areas.
    if (!onDisk || !inCache) return "cannot read the " + place.Name + " of " + path + " again";
    if (*onDisk != *inCache) {
      return "the disk does not hold the " + place.Name + " written to " + path + " at byte " +
             std::to_string(place.Offset) + " (a write to the disk failed)";
    }
  }
  return {};
}

// One pwrite() may take fewer bytes than asked: after 512 of 1024 the next call starts at offset +
// 512. An interrupted call is repeated, and a result of 0 counts as failure, so the loop cannot
// spin. A failed call's errno is left for the caller's message.
bool WriteAllAt(int fd, const std::string& bytes, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace

std::string WrittenTableProblem(const std::string& path, bool blockDevice,
                                const FdiskLabel& intended) {
  const Descriptor cached(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (cached.Get() < 0) return "cannot open " + path + " again: " + ErrnoText(errno);
  FdiskContext context;
  FdiskLabel written;
  std::vector<std::string> messages;
  const FdiskResult read = ProbeTable(cached.Get(), path, blockDevice, true, context, written,
                                      messages, intended.SectorSize);
  if (!read.Ok()) return "the written table of " + path + " cannot be read back: " + read.Error;
  const bool gpt = written.Kind == FdiskLabelKind::Gpt;
  const std::vector<AreaPlace> places = LocateTable(context.Handle, gpt);
  if (std::string differ = DiskAndCacheDiffer(path, cached.Get(), places); !differ.empty()) {
    return differ;
  }
  // libfdisk mends a damaged copy from the other one in memory, and says so.
  if (MendedOnReading(context.Handle)) {
    return "a copy of the written table of " + path + " is damaged: " + Joined(messages);
  }
  if (written.Kind != intended.Kind || written.Entries != intended.Entries) {
    return "the written table of " + path + " reads back differently";
  }
  // Only a GPT has a second copy, so an MBR skips this step.
  if (gpt && !GptCopiesAgree(cached.Get(), places)) {
    return "the two copies of the written GPT of " + path + " list different partitions";
  }
  return {};
}

// Areas go out in the order given, and the first failure returns at once: earlier areas are then
// already written, later ones untouched, and nothing is flushed. `path` must name the same disk as
// `fd`, as the writes use one and the check the other.
std::string PutBackAreas(int fd, const std::string& path, const std::vector<FdiskArea>& areas) {
  for (const FdiskArea& area : areas) {
    if (!WriteAllAt(fd, area.Bytes, area.Offset)) {
      return "cannot write the " + area.Name + " of " + path + " back: " + ErrnoText(errno);
    }
  }
  if (::fsync(fd) != 0) return "cannot flush " + path + ": " + ErrnoText(errno);
  const StraightReader disk(path);
  if (std::string problem = disk.Problem(); !problem.empty()) return problem;
  for (const FdiskArea& area : areas) {
    // This check starts after the last write, so areas that overlap must hold the same bytes where
    // they meet.
    const std::optional<Bytes> onDisk = disk.Read(area.Offset, area.Bytes.size());
    if (!onDisk || Bytes(area.Bytes.begin(), area.Bytes.end()) != *onDisk) {
      return "the disk does not hold the " + area.Name + " of " + path + " put back";
    }
  }
  return {};
}

}  // namespace hibernest
