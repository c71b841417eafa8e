#pragma once

// What sysfs and /dev say about block devices: the kernel's node of a
// partition, device numbers, and the small text files of /sys.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hibernest {

// A file's text without its trailing newline and blanks; nothing when it cannot be read.
std::optional<std::string> ReadSysText(const std::string& path);
// The names in a folder, without "." and "..".
std::vector<std::string> FolderEntries(const std::string& folder);
// "major:minor", as sysfs and /proc/self/mountinfo write device numbers.
std::string DevNumber(dev_t device);
// The kernel's node of partition `partNum` of the block device `diskPath`,
// found through sysfs; empty when there is none.
std::string PartitionNode(const std::string& diskPath, std::int32_t partNum);

}  // namespace hibernest
