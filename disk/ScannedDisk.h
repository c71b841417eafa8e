#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "disk/Guid.h"

namespace hibernest {

// What Hibernest saw of a disk when it scanned it. The interpreter is handed
// this with each script and refuses to change a disk that no longer matches:
// a drive removed and another put in its place, or a table rewritten by
// another program, never receives a step that was planned on the scan.
struct ScannedDisk {
  std::int32_t DiskNum = 0;
  std::string Identity;  // TableIdentity of the disk's table
  std::uint64_t SizeBytes = 0;

  // "N:IDENTITY:BYTES", the interpreter's --expect-disk value.
  std::string ToArgument() const;
  static std::optional<ScannedDisk> Parse(const std::string& text);
  friend bool operator==(const ScannedDisk&, const ScannedDisk&) = default;
};

// Where a partition started when Hibernest scanned it. A step on the partition
// is refused when another partition now has its number.
struct ScannedPartition {
  std::int32_t DiskNum = 0;
  std::int32_t PartNum = 0;
  std::uint64_t OffsetBytes = 0;

  // "N:P:OFFSET", the interpreter's --expect-partition value.
  std::string ToArgument() const;
  static std::optional<ScannedPartition> Parse(const std::string& text);
  friend bool operator==(const ScannedPartition&, const ScannedPartition&) = default;
};

// The one text both readers of a table give its identity: "0x1234abcd" for
// an MBR disk signature, the disk GUID without braces for GPT, "none" for a
// disk without a table.
std::string MbrTableIdentity(std::uint32_t signature);
std::string GptTableIdentity(const Guid& diskGuid);
inline constexpr const char* kNoTableIdentity = "none";

}  // namespace hibernest
