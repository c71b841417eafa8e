/*
 * Builds two maps from partition number to start and size, one from the label and one from sysfs,
 * and compares them, so the order of listing does not matter.
 */
#include "platform/linux/KernelPartitions.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <utility>

namespace hibernest {
namespace {

// Where partitions lie, by number, in 512-byte units as the kernel counts.
using PartitionPlaces = std::map<std::int32_t, std::pair<std::uint64_t, std::uint64_t>>;

PartitionPlaces PlacesOf(const FdiskLabel& label) {
  PartitionPlaces places;
  // Label sectors become 512-byte units: with 4096-byte sectors the unit is 8, so start sector 256
  // becomes 2048.
  const std::uint64_t unit = label.SectorSize / 512;
  for (const FdiskEntry& e : label.Entries) {
    if (!e.IsContainer) places[e.PartNum] = {e.StartSector * unit, e.SizeSectors * unit};
  }
  return places;
}

// Yields 0 when the file is missing or holds no number.
std::uint64_t ReadNumber(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::uint64_t value = 0;
  in >> value;
  return value;
}

PartitionPlaces KernelPlaces(int fd, const FdiskLabel& label) {
  PartitionPlaces places;
  struct stat info {};
  if (::fstat(fd, &info) != 0) return places;
  const std::filesystem::path folder = "/sys/dev/block/" + std::to_string(major(info.st_rdev)) +
                                       ":" + std::to_string(minor(info.st_rdev));
  // A folder that cannot be opened gives an empty loop instead of an exception.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (!std::filesystem::exists(entry.path() / "partition", error)) continue;
    const auto number = static_cast<std::int32_t>(ReadNumber(entry.path() / "partition"));
    const FdiskEntry* known = label.Find(number);
    // PlacesOf omits containers too. A partition the label does not know stays in the map and
    // makes the comparison fail.
    if (known != nullptr && known->IsContainer) continue;
    places[number] = {ReadNumber(entry.path() / "start"), ReadNumber(entry.path() / "size")};
  }
  return places;
}

}  // namespace

bool KernelKnowsExactly(int fd, const FdiskLabel& label) {
  return KernelPlaces(fd, label) == PlacesOf(label);
}

}  // namespace hibernest
