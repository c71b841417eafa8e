#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ChildProcesses.h"
#include "platform/FileSystems.h"

namespace hibernest {

// File systems on Linux: detected with libblkid, checked and resized with
// e2fsck and resize2fs (ext2/3/4) or ntfsresize (NTFS), run as children with
// argument vectors, never through a shell. The tools are taken from the
// system's own folders (/usr/sbin, /usr/bin, /sbin, /bin), never from PATH,
// and run with a clean environment in the C locale.
//
// A partition of a block device is reached through the kernel's node for it;
// a partition of an image file (or of a block device whose node is missing)
// through a loop device with the partition's offset and size limit, attached
// for one tool run and always detached again.
//
// In use: a partition is in use when its node, or a loop device over any of
// its bytes (or a partition of such a loop device), is mounted, is swap, has
// holders (device-mapper, md), or cannot be opened exclusively.
class LinuxFileSystems final : public FileSystems {
 public:
  explicit LinuxFileSystems(ChildProcesses& children);

  FileSystemUse Use(const PartitionPlace& place) override;
  FileSystemProbe Probe(const PartitionPlace& place) override;
  FileSystemResult Check(const PartitionPlace& place, FileSystemKind kind) override;
  FileSystemMinimum Minimum(const PartitionPlace& place, FileSystemKind kind) override;
  FileSystemResult Resize(const PartitionPlace& place, FileSystemKind kind,
                          std::uint64_t bytes) override;

  // The kernel's node of partition `partNum` of the block device `diskPath`,
  // found through sysfs; empty when there is none.
  static std::string PartitionNode(const std::string& diskPath, std::int32_t partNum);

  struct Run {
    int Exit = -1;
    std::string Output;
    std::string Failure;  // the tool could not be started
  };

 private:
  class Reached;

  Run Tool(const std::string& name, const std::vector<std::string>& arguments);
  // A device path for the tools, or why there is none.
  std::unique_ptr<Reached> Reach(const PartitionPlace& place, bool readOnly, std::string& error);

  ChildProcesses& Children_;
};

}  // namespace hibernest
