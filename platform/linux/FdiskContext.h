#pragma once

// Reading a partition table through libfdisk: a context on a descriptor the
// caller owns, the messages libfdisk reports instead of printing, and the
// label it reads. FdiskTable builds its reads and writes on these.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/FdiskLabel.h"

struct fdisk_context;

namespace hibernest {

// What an operation came to; Error says why it failed.
struct FdiskResult {
  std::string Error;
  bool Ok() const { return Error.empty(); }
};

constexpr std::uint8_t kProtectiveMbrType = 0xEE;
inline bool IsContainerType(std::uint8_t type) {
  return type == 0x05 || type == 0x0F || type == 0x85;
}

std::string ErrnoText(int error);
// libfdisk's messages as one reason.
std::string Joined(const std::vector<std::string>& messages);

// Frees a context on a descriptor the caller owns; the descriptor stays open
// (libfdisk never closes one it did not open). The context is not detached
// from its device first: that would fsync() again what FdiskTable::Write has
// flushed already, and a context never writes outside Write.
void Detach(fdisk_context* cxt);

// A libfdisk context on a descriptor the caller owns.
struct FdiskContext {
  fdisk_context* Handle = nullptr;

  FdiskContext() = default;
  FdiskContext(const FdiskContext&) = delete;
  FdiskContext& operator=(const FdiskContext&) = delete;
  FdiskContext(FdiskContext&& other) noexcept : Handle(std::exchange(other.Handle, nullptr)) {}
  FdiskContext& operator=(FdiskContext&& other) noexcept {
    std::swap(Handle, other.Handle);
    return *this;
  }
  ~FdiskContext() { Close(); }

  void Close() {
    Detach(Handle);
    Handle = nullptr;
  }
  fdisk_context* Release() { return std::exchange(Handle, nullptr); }
};

// One run of bytes that holds a table, as libfdisk locates it.
struct AreaPlace {
  std::string Name;  // "mbr", "ebr", "pmbr", "gpt-header", "gpt-entries", "gpt-backup-entries",
                     // "gpt-backup-header"
  std::uint64_t Offset = 0;
  std::size_t Size = 0;
};

// Where the context's table lies: the MBR and the logical partitions' boot
// records, or the protective MBR and both copies of the GPT.
std::vector<AreaPlace> LocateTable(fdisk_context* cxt, bool gpt);

// The label of an assigned context, or the reason it is not one we handle.
FdiskResult Describe(fdisk_context* cxt, FdiskLabel& label);

// Reads the table behind `fd`: with the device's own sector size on a block
// device; on an image file with 512, or 4096 when only that finds a GPT.
// Leaves the context it read with in `context`.
FdiskResult ProbeTable(int fd, const std::string& path, bool blockDevice, bool readOnly,
                       FdiskContext& context, FdiskLabel& label, std::vector<std::string>& messages,
                       std::uint32_t sectorSize = 0);

}  // namespace hibernest
