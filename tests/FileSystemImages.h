#pragma once

// File systems on partitions of image files for the end-to-end tests: a loop
// device over a byte range, file systems filled with checksummed files, and
// the check that they are still clean and whole.

#include <cstdint>
#include <string>

#include "disk/tests/DiskImages.h"

namespace hibernest::images {

// Root, the tools and a loop device are at hand; otherwise what is missing.
std::string FileSystemToolsMissing(const std::string& scratch);

enum class FsType { Ext4, Ntfs, Btrfs, Xfs };

// Makes a file system of the type on the byte range and
// fills it with files of random bytes whose checksums go to `sums`; the
// failure's words, or "". The bool forms pick NTFS or ext4.
std::string FillFileSystem(const std::string& image, std::uint64_t offset, std::uint64_t length,
                           FsType type, const std::string& mountPoint, const std::string& sums);
std::string FillFileSystem(const std::string& image, std::uint64_t offset, std::uint64_t length,
                           bool ntfs, const std::string& mountPoint, const std::string& sums);

// The file system on the byte range passes its own check (e2fsck -fn,
// ntfsfix -n, btrfs check --readonly, xfs_repair -n) and holds every file of
// `sums` unchanged; the failure's words, or "".
std::string FileSystemProblems(const std::string& image, std::uint64_t offset, std::uint64_t length,
                               FsType type, const std::string& mountPoint, const std::string& sums);
std::string FileSystemProblems(const std::string& image, std::uint64_t offset, std::uint64_t length,
                               bool ntfs, const std::string& mountPoint, const std::string& sums);

}  // namespace hibernest::images
