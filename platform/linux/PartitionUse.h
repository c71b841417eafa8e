#pragma once

// Whether anything on this machine holds a partition's bytes.

#include "platform/FileSystems.h"

namespace hibernest {

// A partition is in use when its node, or a loop device over any of its bytes
// (or a partition of such a loop device), is mounted, is swap, has holders
// (device-mapper for LVM and dm-crypt, md for RAID), or cannot be opened
// exclusively. When the only hold is a mount of the partition's own node, the
// mount point is given so that the file system can be resized online.
FileSystemUse PartitionUse(const PartitionPlace& place);

}  // namespace hibernest
