#pragma once

// Real block devices for the tests: a loop device over a whole image whose
// partitions the kernel knows, as on a machine's own disk, and mounts of them.

#include <cstdint>
#include <map>
#include <string>

namespace hibernest::images {

// Root, the tools and a free loop device are at hand; otherwise what is missing.
std::string BlockDevicesMissing();

// Where the kernel has a partition, in 512-byte units as sysfs counts.
struct KernelPartition {
  std::uint64_t Start = 0;
  std::uint64_t Size = 0;
  friend bool operator==(const KernelPartition&, const KernelPartition&) = default;
};

// A loop device over a whole image with the kernel's partitions added
// (/dev/loopNpM). Partitions added this way outlive the loop device, so they
// go before it is detached; those an earlier user of the same loop device
// left behind go before the image's own are added.
class KernelDisk {
 public:
  // `readOnly`: the loop device is read-only (losetup --read-only), as a write-protected disk.
  explicit KernelDisk(const std::string& image, bool readOnly = false);
  ~KernelDisk();
  KernelDisk(const KernelDisk&) = delete;
  KernelDisk& operator=(const KernelDisk&) = delete;

  // "/dev/loopN", or empty when it could not be set up (then Error() says why).
  const std::string& Path() const { return Path_; }
  const std::string& Error() const { return Error_; }
  // "/dev/loopNpM".
  std::string PartitionPath(int number) const;
  // The partitions the kernel knows now, by number, from /sys/block.
  std::map<int, KernelPartition> KernelPartitions() const;

 private:
  std::string Image_;
  std::string Path_;
  std::string Error_;
};

// The kernel knows exactly the partitions that `sfdisk --json` reads from the
// device, at the same places; otherwise the difference in words.
std::string KernelDisagrees(const KernelDisk& disk);

// A device mounted on a folder for as long as it lives.
class Mounted {
 public:
  Mounted(const std::string& device, const std::string& folder, const std::string& options = "");
  ~Mounted();
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;

  bool Ok() const { return Error_.empty(); }
  const std::string& Error() const { return Error_; }
  const std::string& Folder() const { return Folder_; }

 private:
  std::string Folder_;
  std::string Error_;
};

}  // namespace hibernest::images
