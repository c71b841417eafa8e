#pragma once

// A table just written, checked as the disk itself holds it.
//
// libfdisk flushes each of its writes itself and goes on whatever the flush
// says. The kernel tells a failed write to one flush of a descriptor only, so a
// later fsync() of ours returns 0; and the failed write's data stays in the
// kernel's cache, where every read through the cache finds it. So the table is
// read through the cache and also straight from the disk: the two must be the
// same sector for sector, the table must be the one intended, and a GPT's two
// copies must both be whole and agree.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/FdiskLabel.h"

namespace hibernest {

// Why the table on `path` is not `intended` as the disk holds it; empty when it is.
std::string WrittenTableProblem(const std::string& path, bool blockDevice,
                                const FdiskLabel& intended);

// One run of sectors that holds a table, as saved before a change.
struct FdiskArea {
  std::string Name;          // "mbr", "ebr", "pmbr", "gpt-header", "gpt-entries", ...
  std::uint64_t Offset = 0;  // bytes from the start of the disk
  std::string Bytes;         // whole sectors
};

// Writes `areas` back through `fd` (open for writing on `path`) and flushes
// them; why the disk, read straight, does not hold them afterwards, or empty.
std::string PutBackAreas(int fd, const std::string& path, const std::vector<FdiskArea>& areas);

}  // namespace hibernest
