/*
 * Accepts a disk name only when it resolves to a block device node that sysfs lists by number and
 * does not mark as a partition.
 */
#include "helper/WholeDisk.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace hibernest {

WholeDisk CheckWholeDisk(const std::string& name, const std::string& sysRoot) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(name.c_str(), nullptr),
                                                             &std::free);
  if (!resolved) return {{}, name + ": " + std::strerror(errno)};
  const std::string path = resolved.get();
  struct stat node {};
  if (::stat(path.c_str(), &node) != 0) return {{}, path + ": " + std::strerror(errno)};
  if (!S_ISBLK(node.st_mode)) return {{}, path + " is not a block device"};
  // A node numbered 8:0 gives /sys/dev/block/8:0 with the default root, so the lookup depends on
  // the device number, not on the node's name.
  const std::string device = sysRoot + "/dev/block/" + std::to_string(major(node.st_rdev)) + ":" +
                             std::to_string(minor(node.st_rdev));
  struct stat known {};
  if (::stat(device.c_str(), &known) != 0) return {{}, path + " is not a disk the kernel lists"};
  // Here a stat that succeeds is the refusal: sysfs has this file for partitions only.
  if (::stat((device + "/partition").c_str(), &known) == 0) {
    return {{}, path + " is a partition, not a whole disk"};
  }
  return {path, {}};
}

}  // namespace hibernest
