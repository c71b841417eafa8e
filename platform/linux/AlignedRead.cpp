/*
 * Widens the wanted range to whole aligned blocks, reads these into an aligned buffer and copies
 * out just the bytes asked for.
 */
#include "platform/linux/AlignedRead.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace hibernest {

std::optional<std::vector<unsigned char>> ReadAligned(int fd, std::uint64_t offset,
                                                      std::size_t size) {
  const std::uint64_t first = offset / kDirectAlignment * kDirectAlignment;
  // The end is rounded up: offset 8190 and size 10 give first 4096 and span 8192, as the range
  // crosses into a second block.
  const std::uint64_t span =
      (offset + size - first + kDirectAlignment - 1) / kDirectAlignment * kDirectAlignment;
  const std::unique_ptr<unsigned char, decltype(&std::free)> block(
      static_cast<unsigned char*>(std::aligned_alloc(kDirectAlignment, span)), &std::free);
  if (!block) return std::nullopt;
  std::size_t done = 0;
  while (done < span) {
    const ssize_t got =
        ::pread(fd, block.get() + done, span - done, static_cast<off_t>(first + done));
    if (got < 0 && errno == EINTR) continue;
    // An end of file or an error is not yet a failure, since the wanted bytes may already be
    // there; the check below decides.
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  if (done < offset - first + size) return std::nullopt;
  const unsigned char* from = block.get() + (offset - first);
  return std::vector<unsigned char>(from, from + size);
}

}  // namespace hibernest
