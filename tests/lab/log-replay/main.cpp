// log-replay: a log of a disk's writes and flushes (dm-log-writes' layout, as QEMU's
// blklogwrites writes it) replayed onto the disk's image up to one of its flush points.
//
//   log-replay flushes LOG            the flush points, one a line: "K ENTRY" (both from 1)
//   log-replay replay LOG IMAGE K     the entries up to and including the K-th flush point
//                                     written onto IMAGE (0: none)

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "WriteLog.h"

namespace {

int Usage() {
  std::fputs("usage: log-replay flushes LOG | log-replay replay LOG IMAGE K\n", stderr);
  return 2;
}

bool ParseCount(std::string_view text, std::size_t& value) {
  const auto* end = text.data() + text.size();
  const auto [last, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && last == end;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  try {
    if (command == "flushes" && argc == 3) {
      const hibernest::lab::WriteLog log(argv[2]);
      std::size_t k = 0;
      for (const auto entry : log.FlushPoints()) std::printf("%zu %zu\n", ++k, entry + 1);
      return 0;
    }
    std::size_t k = 0;
    if (command == "replay" && argc == 5 && ParseCount(argv[4], k)) {
      hibernest::lab::WriteLog(argv[2]).Replay(argv[3], k);
      return 0;
    }
  } catch (const hibernest::lab::WriteLogError& error) {
    std::fprintf(stderr, "log-replay: %s\n", error.what());
    return 1;
  }
  return Usage();
}
