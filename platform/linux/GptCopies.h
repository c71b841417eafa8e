#pragma once

// The two copies of a GPT. The first (its header in sector 1, the entries
// after it) is read first; where it fails its checksums the second (the
// entries and header at the disk's end) is read instead. libfdisk, the kernel
// and sgdisk all read so. libfdisk mends a damaged copy from the other in
// memory as it reads, and says which one it mended.

#include <string>
#include <vector>

#include "platform/linux/FdiskContext.h"

struct fdisk_context;

namespace hibernest {

// libfdisk changed the table in memory as it read it: a GPT copy mended from
// the other, a protective MBR's size, or (opened for writing) the backup copy
// moved to the disk's end.
bool MendedOnReading(fdisk_context* cxt);

// Both copies of a GPT list the same entries, byte for byte, as `fd` reads
// the places `places` (LocateTable's) gives them.
bool GptCopiesAgree(int fd, const std::vector<AreaPlace>& places);

// How the two copies of the GPT that `cxt` has just read from `fd` (opened for
// reading only) stand apart, and which one the disk reads as; empty when both
// are whole and list the same entries, and for any other table. `messages` are
// libfdisk's from that read.
std::string GptCopiesApart(fdisk_context* cxt, int fd, const std::vector<std::string>& messages);

}  // namespace hibernest
