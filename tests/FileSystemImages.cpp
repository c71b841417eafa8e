/*
 * Makes and checks file systems inside byte ranges of image files by running the system's own
 * tools on a loop device over the range. Filling writes files and records their checksums in a
 * list; checking later runs the type's checker, mounts read-only and compares against that list.
 * The caller therefore keeps the list between the two calls and passes the range as it stands
 * after any resize. An empty string means success throughout.
 */
#include "tests/FileSystemImages.h"

#include "disk/tests/DiskImages.h"

namespace hibernest::images {

// Stops at the first thing missing. Root is tested first, and the last test tries a real loop
// device over a 1 MiB file in the scratch folder.
std::string FileSystemToolsMissing(const std::string& scratch) {
  if (Shell("test \"$(id -u)\" = 0").Exit != 0) return "needs root for loop devices and mounts";
  for (const char* tool : {"losetup", "mkfs.ext4", "e2fsck", "resize2fs", "mkntfs", "ntfsresize",
                           "ntfsfix", "ntfs-3g", "sha256sum", "sgdisk", "sfdisk"}) {
    if (!HasTool(tool)) return std::string("needs ") + tool;
  }
  const std::string probe = scratch + "/probe.img";
  Shell("truncate -s 1M " + Quoted(probe));
  Loop loop(probe, 0, 1048576);
  return loop.Path().empty() ? "no loop device to be had" : "";
}

namespace {

// Pieces of command lines: each nonempty one ends in a space, because the next argument is
// appended directly. An empty MountType leaves mount to detect the type.
struct FileSystemTools {
  const char* Mkfs;
  const char* MountType;
  const char* Check;
};

FileSystemTools ToolsFor(FsType type) {
  if (type == FsType::Ntfs) return {"mkntfs -q -F -f ", "-t ntfs-3g ", "ntfsfix -n "};
  if (type == FsType::Btrfs) return {"mkfs.btrfs -q -f ", "", "btrfs check --readonly "};
  if (type == FsType::Xfs) return {"mkfs.xfs -q -f ", "", "xfs_repair -n "};
  return {"mkfs.ext4 -q -F ", "", "e2fsck -f -n "};
}

}  // namespace

std::string FillFileSystem(const std::string& image, std::uint64_t offset, std::uint64_t length,
                           FsType type, const std::string& mountPoint, const std::string& sums) {
  Loop loop(image, offset, length);
  if (loop.Path().empty()) return "no loop device";
  const FileSystemTools tools = ToolsFor(type);
  const CommandResult made = Shell(tools.Mkfs + Quoted(loop.Path()) + " 2>&1");
  if (made.Exit != 0) return made.Output;
  // Sizes run from 1 to 20000 bytes, so no file is empty: file1 gets 7920 and file3 gets 23757 %
  // 20000 + 1 = 3758. The status is saved before leaving the folder, as umount would find it busy
  // otherwise and would also replace the result. The list's path must be absolute because the
  // shell has changed folder.
  const CommandResult filled =
      Shell("mkdir -p " + Quoted(mountPoint) + " && mount " + tools.MountType +
            Quoted(loop.Path()) + " " + Quoted(mountPoint) + " && cd " + Quoted(mountPoint) +
            " && for i in $(seq 1 100); do head -c $(( (i * 7919) % 20000 + 1 )) /dev/urandom > "
            "file$i; done && sha256sum file* > " +
            Quoted(sums) + "; status=$?; cd / && umount " + Quoted(mountPoint) + "; exit $status");
  return filled.Exit == 0 ? "" : filled.Output;
}

std::string FillFileSystem(const std::string& image, std::uint64_t offset, std::uint64_t length,
                           bool ntfs, const std::string& mountPoint, const std::string& sums) {
  return FillFileSystem(image, offset, length, ntfs ? FsType::Ntfs : FsType::Ext4, mountPoint,
                        sums);
}

std::string FileSystemProblems(const std::string& image, std::uint64_t offset, std::uint64_t length,
                               FsType type, const std::string& mountPoint,
                               const std::string& sums) {
  Loop loop(image, offset, length);
  if (loop.Path().empty()) return "no loop device";
  const FileSystemTools tools = ToolsFor(type);
  const CommandResult check = Shell(tools.Check + Quoted(loop.Path()) + " 2>&1");
  if (check.Exit != 0) return check.Output;
  // The list holds bare file names, so sha256sum has to run inside the mounted folder.
  const CommandResult summed =
      Shell("mkdir -p " + Quoted(mountPoint) + " && mount -o ro " + tools.MountType +
            Quoted(loop.Path()) + " " + Quoted(mountPoint) + " && cd " + Quoted(mountPoint) +
            " && sha256sum --quiet -c " + Quoted(sums) + "; status=$?; cd / && umount " +
            Quoted(mountPoint) + "; exit $status");
  return summed.Exit == 0 ? "" : summed.Output;
}

std::string FileSystemProblems(const std::string& image, std::uint64_t offset, std::uint64_t length,
                               bool ntfs, const std::string& mountPoint, const std::string& sums) {
  return FileSystemProblems(image, offset, length, ntfs ? FsType::Ntfs : FsType::Ext4, mountPoint,
                            sums);
}

}  // namespace hibernest::images
