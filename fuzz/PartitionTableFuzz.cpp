// libFuzzer target of reading partition tables: any image (the input, as a file
// in memory) reads as a table or a reason, never a crash; a table read has every
// entry inside the disk or names the problem that keeps it from being written.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/linux/FdiskTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = ::memfd_create("image", MFD_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = ::write(fd, data + done, size - done);
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  std::string error;
  const auto label = hibernest::FdiskTable::Read("/proc/self/fd/" + std::to_string(fd), &error);
  ::close(fd);
  if (!label && error.empty()) __builtin_trap();
  if (label) {
    const std::string problem = label->Problem();
    for (const hibernest::FdiskEntry& e : label->Entries) {
      const bool inside = e.SizeSectors != 0 && e.StartSector + e.SizeSectors > e.StartSector &&
                          e.StartSector + e.SizeSectors <= label->TotalSectors;
      if (!inside && problem.empty()) __builtin_trap();
    }
  }
  return 0;
}
