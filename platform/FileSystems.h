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
  // Where the partition's file system is mounted while the command runs, empty
  // when it is not: a mounted file system is then changed through its mount.
  std::string MountPoint;

  friend bool operator==(const PartitionPlace&, const PartitionPlace&) = default;
};

// The file systems that can be checked and resized.
enum class FileSystemKind {
  None,  // no file system signature at all
  Ext,   // ext2, ext3 or ext4
  Ntfs,
  Btrfs,  // on one device only
  Xfs,    // grows, never shrinks
  Other,  // a file system that is not resized here
};

struct FileSystemProbe {
  FileSystemKind Kind = FileSystemKind::None;
  std::string Name;         // as detected: "ext4", "ntfs", "vfat"...
  std::uint64_t Bytes = 0;  // Ext, Ntfs, Btrfs, Xfs: how far it reaches from the partition's start
  std::string Error;        // empty when the probe worked
  bool Ok() const { return Error.empty(); }
};

struct FileSystemUse {
  bool InUse = false;
  std::string Reason;  // what holds it: "mounted on /mnt", "held by dm-0"...
  // Set when the only thing that holds it is a mount of the partition's own
  // device: the file system can then be resized online, where its kind allows,
  // through this mount point. Anything else that holds it rules out any change.
  std::string MountPoint;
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
  // The smallest size the file system can be shrunk to; the file system is
  // reached through place.MountPoint when it is mounted.
  virtual FileSystemMinimum Minimum(const PartitionPlace& place, FileSystemKind kind) = 0;
  // Shrinks or grows the file system so that it ends within `bytes` of the
  // partition's start; `place` is the partition as it is during the resize.
  // A mounted file system (place.MountPoint) is resized online, which needs
  // the kernel to know the partition at its new size first.
  virtual FileSystemResult Resize(const PartitionPlace& place, FileSystemKind kind,
                                  std::uint64_t bytes) = 0;
  // Grows a file system that Resize has just shrunk back to `bytes`, when the
  // table write that was to follow failed. A shrink may leave the file system
  // marked for a check (ntfsresize marks every volume it resizes), which Check
  // and Resize refuse; this grow-back goes past that mark of its own making.
  // Check, Minimum and Resize go past it too where the adapter keeps a marker
  // of its own resize of that volume that has not been settled (one cut off).
  virtual FileSystemResult GrowBack(const PartitionPlace& place, FileSystemKind kind,
                                    std::uint64_t bytes) = 0;
  // The resize of the file system at `place` (the partition as it is now) is
  // settled: the table was written to match it, or it was grown back after a
  // failed table write. Returns what is left to tell with the outcome, such as
  // the check that Windows makes at its next start; empty when nothing is.
  virtual std::string Settled(const PartitionPlace& place, FileSystemKind kind) = 0;
};

}  // namespace hibernest
