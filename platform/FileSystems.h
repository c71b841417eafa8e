#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace hibernest {

// Where a partition's bytes lie: on a drive of the list, at a byte offset.
struct PartitionPlace {
  std::string DiskPath;
  bool BlockDevice = false;  // a block device, not an image file
  std::int32_t PartNum = 0;
  std::uint64_t Offset = 0;  // bytes from the start of the disk
  std::uint64_t Length = 0;  // bytes

  friend bool operator==(const PartitionPlace&, const PartitionPlace&) = default;
};

// The file systems that can be checked and resized.
enum class FileSystemKind {
  None,  // no file system signature at all
  Ext,   // ext2, ext3 or ext4
  Ntfs,
  Other,  // a file system that is not resized here
};

struct FileSystemProbe {
  FileSystemKind Kind = FileSystemKind::None;
  std::string Name;         // as detected: "ext4", "ntfs", "vfat"...
  std::uint64_t Bytes = 0;  // Ext, Ntfs: how far it reaches from the partition's start
  std::string Error;        // empty when the probe worked
  bool Ok() const { return Error.empty(); }
};

struct FileSystemUse {
  bool InUse = false;
  std::string Reason;  // what holds it: "mounted on /mnt", "held by dm-0"...
};

struct FileSystemResult {
  std::string Error;
  bool Ok() const { return Error.empty(); }
};

struct FileSystemMinimum {
  std::uint64_t Bytes = 0;  // the smallest size the file system can be shrunk to
  std::string Error;
  bool Ok() const { return Error.empty(); }
};

// The file system inside a partition, reached by its place.
class FileSystems {
 public:
  virtual ~FileSystems() = default;

  // Whether anything holds the partition: a mount, swap, another device on top
  // of it, or an exclusive opener.
  virtual FileSystemUse Use(const PartitionPlace& place) = 0;
  // What file system the partition holds and how far it reaches.
  virtual FileSystemProbe Probe(const PartitionPlace& place) = 0;
  // A check that changes nothing: clean, or why not.
  virtual FileSystemResult Check(const PartitionPlace& place, FileSystemKind kind) = 0;
  // The smallest size the file system can be shrunk to.
  virtual FileSystemMinimum Minimum(const PartitionPlace& place, FileSystemKind kind) = 0;
  // Shrinks or grows the file system so that it ends within `bytes` of the
  // partition's start; `place` is the partition as it is during the resize.
  virtual FileSystemResult Resize(const PartitionPlace& place, FileSystemKind kind,
                                  std::uint64_t bytes) = 0;
};

}  // namespace hibernest
