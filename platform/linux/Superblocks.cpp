/*
 * Works out how far a file system reaches by decoding a few fixed fields of its superblock.
 * ReadSuperblock picks the reader for the kind; each reader fetches one block relative to `base`,
 * checks the magic before it uses the other fields, and returns nothing on a failed read or a
 * wrong magic. SuperblockOf adds opening and closing the device, and SuperblockIn chooses between
 * a partition's own node and the whole disk. Ext, NTFS and btrfs numbers are little-endian, XFS
 * numbers big-endian.
 */
#include "platform/linux/Superblocks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/linux/AlignedRead.h"
#include "platform/linux/BlockNodes.h"

namespace hibernest {
namespace {

// Starts at the last byte so that the first ends up lowest: 53 EF becomes 0xEF53. At most 8 bytes
// fit the result.
std::uint64_t Little(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

std::uint64_t Big(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

std::string Hex(const unsigned char* bytes, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    char digits[3];
    std::snprintf(digits, sizeof(digits), "%02x", bytes[i]);
    text += digits;
  }
  return text;
}

// The superblock at 1024; its UUID (s_uuid) at 0x68.
std::optional<SuperblockExtent> Ext(int fd, std::uint64_t base) {
  const auto sb = ReadAligned(fd, base + 1024, 1024);
  if (!sb || Little(&(*sb)[0x38], 2) != 0xEF53) return std::nullopt;
  const std::uint64_t logSize = Little(&(*sb)[0x18], 4);
  // The block size is stored as a shift of 1024, so 2 means 4096 bytes. Above 6, which is 64 KiB,
  // the field is refused, which also keeps the shift below in range.
  if (logSize > 6) return std::nullopt;
  std::uint64_t blocks = Little(&(*sb)[0x04], 4);
  if ((Little(&(*sb)[0x60], 4) & 0x80) != 0) blocks |= Little(&(*sb)[0x150], 4) << 32;  // 64bit
  SuperblockExtent extent;
  extent.BlockSize = std::uint64_t{1024} << logSize;
  extent.Bytes = blocks * extent.BlockSize;
  extent.Identity = Hex(&(*sb)[0x68], 16);
  return extent;
}

// Its sectors and the backup boot sector after them; its serial number at 0x48.
std::optional<SuperblockExtent> Ntfs(int fd, std::uint64_t base) {
  const auto boot = ReadAligned(fd, base, 512);
  if (!boot || std::memcmp(&(*boot)[3], "NTFS    ", 8) != 0) return std::nullopt;
  const std::uint64_t sectorSize = Little(&(*boot)[0x0B], 2);
  const std::uint64_t sectors = Little(&(*boot)[0x28], 8);
  if (sectorSize == 0 || sectors == 0) return std::nullopt;
  char serial[20];
  std::snprintf(serial, sizeof(serial), "%016llX",
                static_cast<unsigned long long>(Little(&(*boot)[0x48], 8)));
  // 204799 sectors of 512 bytes give 204800 * 512 = 104857600 bytes. The values are positional and
  // follow the member order of SuperblockExtent; BlockSize is the sector here, not the cluster.
  return SuperblockExtent{(sectors + 1) * sectorSize, sectorSize, 0, 1, serial};
}

// The superblock at 64 KiB: the size of this device's part comes from its
// device item, as a btrfs file system may span several devices.
std::optional<SuperblockExtent> Btrfs(int fd, std::uint64_t base) {
  const auto sb = ReadAligned(fd, base + 65536, 4096);
  if (!sb || std::memcmp(&(*sb)[0x40], "_BHRfS_M", 8) != 0) return std::nullopt;
  SuperblockExtent extent;
  extent.Devices = Little(&(*sb)[0x88], 8);
  extent.BlockSize = Little(&(*sb)[0x90], 4);
  extent.DeviceId = Little(&(*sb)[0xC9], 8);
  // Already in bytes, so it is not multiplied by the block size.
  extent.Bytes = Little(&(*sb)[0xC9 + 8], 8);
  if (extent.BlockSize == 0 || extent.Bytes == 0) return std::nullopt;
  return extent;
}

// The data section; a log inside it is counted, an external one is elsewhere.
std::optional<SuperblockExtent> Xfs(int fd, std::uint64_t base) {
  const auto sb = ReadAligned(fd, base, 512);
  if (!sb || std::memcmp(sb->data(), "XFSB", 4) != 0) return std::nullopt;
  SuperblockExtent extent;
  extent.BlockSize = Big(&(*sb)[4], 4);
  extent.Bytes = Big(&(*sb)[8], 8) * extent.BlockSize;
  // Catches a zero block count and a zero block size alike.
  if (extent.Bytes == 0) return std::nullopt;
  return extent;
}

}  // namespace

std::optional<SuperblockExtent> ReadSuperblock(int fd, std::uint64_t base, FileSystemKind kind) {
  switch (kind) {
    case FileSystemKind::Ext:
      return Ext(fd, base);
    case FileSystemKind::Ntfs:
      return Ntfs(fd, base);
    case FileSystemKind::Btrfs:
      return Btrfs(fd, base);
    case FileSystemKind::Xfs:
      return Xfs(fd, base);
    case FileSystemKind::None:
    case FileSystemKind::Other:
      break;
  }
  return std::nullopt;
}

std::optional<SuperblockExtent> SuperblockOf(const std::string& device, FileSystemKind kind,
                                             std::uint64_t base) {
  const int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECT);
  if (fd < 0) return std::nullopt;
  auto extent = ReadSuperblock(fd, base, kind);
  ::close(fd);
  return extent;
}

std::optional<SuperblockExtent> SuperblockIn(const PartitionPlace& place, FileSystemKind kind) {
  // A partition's node begins at its first byte, so the base stays 0 there; on the whole disk the
  // partition's offset is the base. An empty node name falls back to the disk too.
  if (place.BlockDevice) {
    if (const std::string node = PartitionNode(place.DiskPath, place.PartNum); !node.empty()) {
      return SuperblockOf(node, kind);
    }
  }
  return SuperblockOf(place.DiskPath, kind, place.Offset);
}

}  // namespace hibernest
