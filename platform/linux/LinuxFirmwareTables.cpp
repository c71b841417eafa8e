/*
 * Reads a whole SMBIOS table file into memory, opening it anew on each call, and turns a failed
 * open, a failed read or an oversized file into a result with no table, a reason and an errno
 * code.
 */
#include "platform/linux/LinuxFirmwareTables.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

namespace hibernest {

LinuxFirmwareTables::LinuxFirmwareTables(std::string tableFile)
    : Path_(tableFile.empty() ? kFirmwarePath : std::move(tableFile)) {}

SmbiosTableRead LinuxFirmwareTables::ReadSmbiosTable() {
  const auto failure = [this](int error) {
    return SmbiosTableRead{
        std::nullopt,
        "Failed to read the SMBIOS table " + Path_ + ": " + std::generic_category().message(error),
        static_cast<std::uint32_t>(error)};
  };
  const int fd = ::open(Path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure(errno);

  std::vector<std::uint8_t> table;
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      return failure(error);
    }
    if (got == 0) break;
    // Checked before the chunk is added, so the vector never grows past the limit: a table of
    // exactly 16 MiB passes, one byte more gives EFBIG.
    if (table.size() + static_cast<std::size_t>(got) > kMaxTableSize) {
      ::close(fd);
      return failure(EFBIG);
    }
    table.insert(table.end(), buffer, buffer + got);
  }
  ::close(fd);
  return {std::move(table), {}, 0};
}

}  // namespace hibernest
