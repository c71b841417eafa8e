#pragma once

// Reads in whole aligned blocks, as a descriptor opened with O_DIRECT needs
// them: such reads come from the device itself, past the kernel's page cache.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace hibernest {

// The alignment of offsets, lengths and buffers that every block device takes.
constexpr std::uint64_t kDirectAlignment = 4096;

// `size` bytes at `offset`, read as the whole aligned blocks around them;
// nothing when they cannot all be read.
std::optional<std::vector<unsigned char>> ReadAligned(int fd, std::uint64_t offset,
                                                      std::size_t size);

}  // namespace hibernest
