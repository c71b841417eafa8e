#pragma once

#include <string>

namespace hibernest {

// A disk named to the helper, as the helper will use it.
struct WholeDisk {
  std::string Path;   // the device node, every link resolved
  std::string Error;  // why the name is not a whole-disk block device; empty when it is
  bool Ok() const { return Error.empty(); }
};

// Resolves `name` and checks what it is: a block device node that sysfs under
// `sysRoot` knows as a whole disk, not a partition. Anything else (a regular
// file, a folder, a partition, a missing node) is refused, so that a name
// from the window can never make the helper open another path.
WholeDisk CheckWholeDisk(const std::string& name, const std::string& sysRoot = "/sys");

}  // namespace hibernest
