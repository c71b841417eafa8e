/*
 * Hands disk images to the kernel as loop devices, mounts file systems from them, and compares the
 * partitions the kernel knows with those sfdisk reads. The work is done by shell commands, and a
 * failed step is kept as text in the object instead of being thrown. BlockDevicesMissing comes
 * first, since it says why a machine cannot do any of this. The destructors undo what the
 * constructors did, so a Mounted has to be gone before the KernelDisk it lies on.
 */
#include "tests/BlockDevices.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "disk/tests/DiskImages.h"
#include "tests/FileSystemImages.h"

namespace hibernest::images {
namespace {

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string DeviceName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// A file that cannot be opened or holds no number gives 0.
std::uint64_t ReadNumber(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::uint64_t value = 0;
  in >> value;
  return value;
}

// partx adds the partitions through the kernel; the nodes come from devtmpfs
// or udev a moment later.
bool WaitForNodes(const KernelDisk& disk, const std::map<int, KernelPartition>& partitions) {
  // A hundred tries 50 ms apart wait about five seconds. A disk without partitions is ready at
  // once, as there is no node to miss.
  for (int tries = 0; tries < 100; ++tries) {
    bool all = true;
    for (const auto& [number, place] : partitions) {
      all = all && std::filesystem::exists(disk.PartitionPath(number));
    }
    if (all) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

// An empty text means that nothing is missing; otherwise it is the first reason found.
std::string BlockDevicesMissing() {
  if (Shell("test \"$(id -u)\" = 0").Exit != 0) return "needs root for loop devices";
  for (const char* tool : {"losetup", "partx", "sfdisk", "mount", "umount"}) {
    if (!HasTool(tool)) return std::string("needs ") + tool;
  }
  if (Shell("losetup --find >/dev/null 2>&1").Exit != 0) return "no free loop device";
  return "";
}

// If losetup fails, Path_ stays empty and the destructor has nothing to undo. If a later step
// fails, Path_ is already set, so the loop device is still detached.
KernelDisk::KernelDisk(const std::string& image, bool readOnly) : Image_(image) {
  const CommandResult attached = Shell(std::string("losetup --find --show ") +
                                       (readOnly ? "--read-only " : "") + Quoted(image) + " 2>&1");
  if (attached.Exit != 0) {
    Error_ = "losetup: " + attached.Output;
    return;
  }
  Path_ = FirstLine(attached.Output);
  // What an earlier user of this loop device left behind, then the image's own.
  Shell("partx --delete " + Quoted(Path_) + " >/dev/null 2>&1");
  const CommandResult added = Shell("partx --add " + Quoted(Path_) + " 2>&1");
  if (added.Exit != 0) {
    Error_ = "partx --add: " + added.Output;
  } else if (!WaitForNodes(*this, KernelPartitions())) {
    Error_ = "the partition nodes of " + Path_ + " did not appear";
  }
}

KernelDisk::~KernelDisk() {
  if (Path_.empty()) return;
  Shell("partx --delete " + Quoted(Path_) + " >/dev/null 2>&1");
  DetachLoop(Path_, Image_);
}

// The kernel puts a "p" before the number when a disk's name ends in a digit, as in /dev/loop0p1.
std::string KernelDisk::PartitionPath(int number) const {
  return Path_ + "p" + std::to_string(number);
}

std::map<int, KernelPartition> KernelDisk::KernelPartitions() const {
  std::map<int, KernelPartition> partitions;
  const std::filesystem::path folder = "/sys/block/" + DeviceName(Path_);
  std::error_code error;
  // With the error code, a missing folder gives an empty map instead of an exception. Only
  // partition folders hold a "partition" file, which is how the others are passed over.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (!std::filesystem::exists(entry.path() / "partition")) continue;
    const int number = static_cast<int>(ReadNumber(entry.path() / "partition"));
    partitions[number] = {ReadNumber(entry.path() / "start"), ReadNumber(entry.path() / "size")};
  }
  return partitions;
}

std::string KernelDisagrees(const KernelDisk& disk) {
  const auto table = SfdiskJson(disk.Path());
  if (!table) return "sfdisk finds no table on " + disk.Path();
  // sysfs counts in 512-byte units whatever the sector size, while sfdisk counts in the table's
  // sectors. With 4096-byte sectors the unit is 8, so a start of 256 becomes 2048.
  const std::uint64_t unit = table->SectorSize / 512;
  std::map<int, KernelPartition> read;
  for (const SfdiskPartition& partition : table->Partitions) {
    // sfdisk shows an extended partition whole; the kernel keeps only its first sectors.
    if (partition.Type == "5" || partition.Type == "f" || partition.Type == "85") continue;
    read[partition.Number] = {partition.Start * unit, partition.Size * unit};
  }
  std::map<int, KernelPartition> known = disk.KernelPartitions();
  // Only a tiny entry that the table's list lacks is dropped. A larger unknown partition stays and
  // makes the comparison fail.
  std::erase_if(known, [&](const auto& entry) {
    const auto& [number, place] = entry;
    return !read.contains(number) && place.Size <= 2 * unit;  // an extended partition's stub
  });
  if (known == read) return "";
  // Partitions are listed as number:start+size in 512-byte units, so both sides can be compared by
  // eye.
  std::string words = "the table says";
  for (const auto& [number, place] : read) {
    words += " " + std::to_string(number) + ":" + std::to_string(place.Start) + "+" +
             std::to_string(place.Size);
  }
  words += "; the kernel knows";
  for (const auto& [number, place] : known) {
    words += " " + std::to_string(number) + ":" + std::to_string(place.Start) + "+" +
             std::to_string(place.Size);
  }
  return words;
}

// The folder is made if needed and is left in place after the unmount.
Mounted::Mounted(const std::string& device, const std::string& folder, const std::string& options)
    : Folder_(folder) {
  const CommandResult mounted = Shell("mkdir -p " + Quoted(folder) + " && mount " +
                                      (options.empty() ? "" : "-o " + Quoted(options) + " ") +
                                      Quoted(device) + " " + Quoted(folder) + " 2>&1");
  if (mounted.Exit != 0) Error_ = "mount " + device + ": " + mounted.Output;
}

Mounted::~Mounted() {
  if (!Ok()) return;
  // A lazy unmount as the last resort, so a failing test never leaves the
  // device busy for the next one.
  if (Shell("umount " + Quoted(Folder_) + " 2>/dev/null").Exit != 0) {
    Shell("umount --lazy " + Quoted(Folder_));
  }
}

}  // namespace hibernest::images
