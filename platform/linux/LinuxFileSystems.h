#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ChildProcesses.h"
#include "platform/CommandConsole.h"
#include "platform/FileSystems.h"
#include "platform/linux/PrivateMount.h"
#include "platform/linux/ResizeMarkers.h"

namespace hibernest {

// File systems on Linux: detected with libblkid, checked and resized with
// e2fsck and resize2fs (ext2/3/4), ntfsresize (NTFS), btrfs-progs (btrfs) and
// xfsprogs (XFS, grown only), run as children with
// argument vectors, never through a shell. The tools are taken from the
// system's own folders (/usr/sbin, /usr/bin, /sbin, /bin), never from PATH,
// and run with a clean environment in the C locale.
//
// A partition of a block device is reached through the kernel's node for it;
// a partition of an image file (or of a block device whose node is missing)
// through a loop device with the partition's offset and size limit, attached
// for one tool run and always detached again.
//
// In use: see PartitionUse. A mounted file system is resized online through
// its mount; btrfs and XFS, whose tools work only on a mounted file system,
// are otherwise mounted privately for the run (PrivateMount).
//
// Before the writing ntfsresize or offline resize2fs starts, a marker of the
// resize is made durable (ResizeMarkers); Settled removes it. While a volume
// has one, a resize cut off is finished by the next run: an NTFS volume's mark
// for a check is taken as that resize's own and passed (one more --force), and
// an ext file system is first given e2fsck -p, which mends only what is always
// safe to mend. Without a marker the mark, or the errors, are refused.
class LinuxFileSystems final : public FileSystems {
 public:
  // The resize tools' progress goes to `progress` as it comes (ToolProgress);
  // none is shown without it. `orderedWrites` is the module preloaded into
  // ntfsresize so that its writes reach the disk in order (OrderedWrites.cpp);
  // without it NTFS is not resized. The markers of resizes in progress
  // (ResizeMarkers) are kept in `backupFolder`.
  LinuxFileSystems(ChildProcesses& children, CommandConsole* progress, std::string orderedWrites,
                   std::string backupFolder);

  FileSystemUse Use(const PartitionPlace& place) override;
  FileSystemProbe Probe(const PartitionPlace& place) override;
  FileSystemResult Check(const PartitionPlace& place, FileSystemKind kind) override;
  FileSystemMinimum Minimum(const PartitionPlace& place, FileSystemKind kind) override;
  FileSystemResult Resize(const PartitionPlace& place, FileSystemKind kind,
                          std::uint64_t bytes) override;
  FileSystemResult GrowBack(const PartitionPlace& place, FileSystemKind kind,
                            std::uint64_t bytes) override;
  std::string Settled(const PartitionPlace& place, FileSystemKind kind) override;

  struct Run {
    int Exit = -1;
    std::string Output;
    std::string Failure;  // the tool could not be started
  };

 private:
  class Reached;

  // Runs a tool to its end. With `relay` set, what runs (followed by `relay`'s
  // words) and the tool's own progress are relayed as they come. `settings` are
  // NAME=VALUE entries of its environment besides the clean one (a module to
  // preload, a settings file).
  Run Tool(const std::string& name, const std::vector<std::string>& arguments,
           const char* relay = nullptr, const std::vector<std::string>& settings = {});
  // A device path for the tools, or why there is none.
  std::unique_ptr<Reached> Reach(const PartitionPlace& place, bool readOnly, std::string& error);
  // Where the file system on `device` is mounted: its own mount point, or else
  // a private mount made into `mount`; empty (with `error`) when it cannot be.
  std::string Mounted(const PartitionPlace& place, const std::string& device, FileSystemKind kind,
                      std::unique_ptr<PrivateMount>& mount, std::string& error);
  // Resize and GrowBack: `pastOwnMark` lets ntfsresize resize a volume marked for a check.
  FileSystemResult ResizeTo(const PartitionPlace& place, FileSystemKind kind, std::uint64_t bytes,
                            bool pastOwnMark);
  // ntfsresize's trial and then its writing run, with the volume's marker written between.
  FileSystemResult ResizeNtfs(const PartitionPlace& place, const std::string& device,
                              std::uint64_t bytes, bool pastOwnMark);
  // Whether the volume of `kind` and `identity` has a marker of a resize of
  // this program's own. One found from a run before (cut off) is said once:
  // `volume` names it, `meaning` tells what follows.
  bool OwnMarker(FileSystemKind kind, const std::string& identity, const std::string& volume,
                 const std::string& meaning);
  // Whether the NTFS volume on `device` has a marker: the mark for a check it
  // may carry is then of a resize of this program's own.
  bool OwnMark(const std::string& device);
  // e2fsck -f -n; before it e2fsck -f -p where a resize of this program's own was cut off.
  FileSystemResult CheckExt(const PartitionPlace& place);
  // Makes the marker of a resize of the volume on `device` to `bytes` durable.
  std::string WriteMarker(FileSystemKind kind, const PartitionPlace& place,
                          const std::string& device, std::uint64_t bytes);
  // ntfsresize --info's arguments for `device`, past the volume's own mark.
  std::vector<std::string> NtfsInfo(const std::string& device);
  // A progress line.
  void Say(const std::string& text);
  // btrfs and XFS resize only through a mount.
  FileSystemResult ResizeMounted(const PartitionPlace& place, const std::string& device,
                                 FileSystemKind kind, std::uint64_t bytes);

  ChildProcesses& Children_;
  CommandConsole* Progress_;
  std::string OrderedWrites_;
  ResizeMarkers Markers_;
  // Volumes (by SuperblockExtent::Identity) whose marker this run wrote, and
  // those whose marker was found from a run before, with its text.
  std::set<std::string> Resized_;
  std::map<std::string, std::string> CutOff_;
};

}  // namespace hibernest
