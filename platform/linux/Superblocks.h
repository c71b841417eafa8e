#pragma once

// How far a file system reaches on its device, read from its own superblock.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/FileSystems.h"

namespace hibernest {

struct SuperblockExtent {
  std::uint64_t Bytes = 0;      // how far it reaches from its first byte
  std::uint64_t BlockSize = 0;  // the unit its sizes are counted in
  std::uint64_t DeviceId = 0;   // btrfs: this device's number within the file system
  std::uint64_t Devices = 1;    // btrfs: how many devices the file system spans
  // The volume, where the device path may differ: NTFS its serial number as 16
  // hex digits, ext its UUID as 32; empty for the others.
  std::string Identity;
};

// The extent of the file system of `kind` that starts `base` bytes into `fd`;
// nothing when its superblock cannot be read or is not of that kind. The
// reads bypass the page cache where `fd` was opened with O_DIRECT.
std::optional<SuperblockExtent> ReadSuperblock(int fd, std::uint64_t base, FileSystemKind kind);

// The same, read straight from `device` (past its cache), `base` bytes into it.
std::optional<SuperblockExtent> SuperblockOf(const std::string& device, FileSystemKind kind,
                                             std::uint64_t base = 0);

// The superblock of the partition at `place`, through its own node where it has one.
std::optional<SuperblockExtent> SuperblockIn(const PartitionPlace& place, FileSystemKind kind);

}  // namespace hibernest
