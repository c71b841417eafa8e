#pragma once

#include "platform/linux/FdiskLabel.h"

namespace hibernest {

// The kernel's partitions of the block device behind `fd` (from sysfs) are
// exactly the label's, at the same places. Extended containers are left out:
// the kernel keeps only their first sectors.
bool KernelKnowsExactly(int fd, const FdiskLabel& label);

}  // namespace hibernest
