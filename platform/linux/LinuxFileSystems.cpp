#include "platform/linux/LinuxFileSystems.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "platform/InterpreterProgress.h"
#include "platform/linux/BackupFolder.h"
#include "platform/linux/BlockNodes.h"
#include "platform/linux/E2fsckAfterACut.h"
#include "platform/linux/PartitionUse.h"
#include "platform/linux/PrivateMount.h"
#include "platform/linux/Superblocks.h"
#include "platform/linux/ToolProgress.h"

namespace hibernest {
namespace {

// The only folders the tools are taken from.
constexpr std::array<const char*, 4> kToolFolders = {"/usr/sbin", "/usr/bin", "/sbin", "/bin"};
// Becomes the tool's whole search path, so that helpers it starts by name come from the same
// folders. Keep it in step with kToolFolders.
constexpr const char* kToolPath = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
constexpr std::size_t kReasonLines = 3;
// The kernel resizes no btrfs device to less than this.
constexpr std::uint64_t kBtrfsSmallestResize = 256 * 1048576;

// The first folder with an executable match wins. An empty result means not found, which Tool
// reports as a failure.
std::string FindTool(const std::string& name) {
  for (const char* folder : kToolFolders) {
    const std::string path = std::string(folder) + "/" + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

// Where LinuxFileSystems writes e2fsck's settings for the mend of a cut resize2fs, beside the
// markers: what they allow is in platform/linux/e2fsck-after-a-cut.conf (kE2fsckAfterACut).
constexpr const char* kMendAfterACutFile = "e2fsck-after-a-cut.conf";

// The last lines of a tool's output, joined, for a reason.
std::string Tail(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    // Progress output rewrites its line with carriage returns: keep what stands last.
    if (const auto cr = line.find_last_of('\r'); cr != std::string::npos) line.erase(0, cr + 1);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // Blank lines are dropped here so that they don't use up the few lines a reason may have.
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  std::string text;
  // With the lines a, b, c and d, from is 1 and the text becomes "b / c / d". With three lines or
  // fewer it is 0, which also keeps the unsigned subtraction from wrapping.
  const std::size_t from = lines.size() > kReasonLines ? lines.size() - kReasonLines : 0;
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (!text.empty()) text += " / ";
    text += lines[i];
  }
  return text.empty() ? "no output" : text;
}

// A filled run.Failure means the tool was not found or did not start, so there is no exit status
// to report and that text stands alone.
std::string Failure(const std::string& tool, const LinuxFileSystems::Run& run) {
  if (!run.Failure.empty()) return run.Failure;
  return tool + " ended with status " + std::to_string(run.Exit) + ": " + Tail(run.Output);
}

// The number after `marker` in the tool's output.
std::optional<std::uint64_t> NumberAfter(const std::string& output, const std::string& marker) {
  // Takes the first place where the marker stands. "You might resize at 52428800 bytes" gives
  // 52428800 for the marker "You might resize at".
  const auto at = output.find(marker);
  if (at == std::string::npos) return std::nullopt;
  std::size_t i = at + marker.size();
  while (i < output.size() && output[i] == ' ') ++i;
  std::uint64_t value = 0;
  // Tells a printed 0 apart from a marker with no digits after it, which gives nullopt.
  bool any = false;
  for (; i < output.size() && output[i] >= '0' && output[i] <= '9'; ++i) {
    value = value * 10 + static_cast<std::uint64_t>(output[i] - '0');
    any = true;
  }
  if (!any) return std::nullopt;
  return value;
}

// The number that the tool's output starts with.
std::optional<std::uint64_t> LeadingNumber(const std::string& output) {
  // The test on the first character keeps stoull from throwing on text and from accepting leading
  // spaces or a sign. stoull then stops at the first character that is not a digit.
  if (output.empty() || output[0] < '0' || output[0] > '9') return std::nullopt;
  return std::stoull(output);
}

// The file system type names the kernel mounts them by.
const char* MountType(FileSystemKind kind) {
  // Called just for btrfs and XFS, the two kinds resized through a mount. Another kind would come
  // out as "xfs", so extend this before mounting one.
  return kind == FileSystemKind::Btrfs ? "btrfs" : "xfs";
}

// Maps the names libblkid reports. The three ext generations share one kind because e2fsck and
// resize2fs serve them all; an unlisted name becomes Other, which Probe reports without a size.
FileSystemKind KindOf(const std::string& name) {
  if (name == "ext2" || name == "ext3" || name == "ext4") return FileSystemKind::Ext;
  if (name == "ntfs") return FileSystemKind::Ntfs;
  if (name == "btrfs") return FileSystemKind::Btrfs;
  if (name == "xfs") return FileSystemKind::Xfs;
  return FileSystemKind::Other;
}

// The size the kernel knows the device at, in bytes.
std::optional<std::uint64_t> KernelSize(const std::string& device) {
  const int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::uint64_t bytes = 0;
  const bool known = ::ioctl(fd, BLKGETSIZE64, &bytes) == 0;
  ::close(fd);
  if (!known) return std::nullopt;
  return bytes;
}

}  // namespace

// A device path that the tools work on; a loop device attached for it is
// detached when this goes.
class LinuxFileSystems::Reached {
 public:
  // With loop set, this object owns the attachment and detaches it. A partition node is passed
  // with false, since there is nothing to undo. The owner must outlive this object, because the
  // destructor runs a tool through it.
  Reached(LinuxFileSystems& owner, std::string path, bool loop)
      : Owner_(owner), Path_(std::move(path)), Loop_(loop) {}
  // The callers that mount declare their PrivateMount after their Reached, so it is destroyed
  // first and the loop device is detached last. Keep that order. A failed detach goes unreported.
  ~Reached() {
    if (Loop_) Owner_.Tool("losetup", {"--detach", Path_});
  }
  // A copy would detach the same loop device a second time, perhaps after its name had been given
  // to another file.
  Reached(const Reached&) = delete;
  Reached& operator=(const Reached&) = delete;
  const std::string& Path() const { return Path_; }

 private:
  LinuxFileSystems& Owner_;
  std::string Path_;
  bool Loop_;
};

LinuxFileSystems::LinuxFileSystems(ChildProcesses& children, CommandConsole* progress,
                                   std::string orderedWrites, std::string backupFolder)
    : Children_(children),
      Progress_(progress),
      OrderedWrites_(std::move(orderedWrites)),
      Markers_(std::move(backupFolder)) {}

void LinuxFileSystems::Say(const std::string& text) {
  if (Progress_ != nullptr) Progress_->Write(kInterpreterProgressPrefix + text + "\n");
}

LinuxFileSystems::Run LinuxFileSystems::Tool(const std::string& name,
                                             const std::vector<std::string>& arguments,
                                             const char* relay,
                                             const std::vector<std::string>& settings) {
  Run run;
  const std::string env = FindTool("env");
  const std::string tool = FindTool(name);
  if (env.empty() || tool.empty()) {
    run.Failure = name + " is not installed (looked for in /usr/sbin, /usr/bin, /sbin, /bin)";
    return run;
  }
  std::vector<std::string> argv = {env, "-i", "LC_ALL=C", kToolPath};
  argv.insert(argv.end(), settings.begin(), settings.end());
  argv.push_back(tool);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ToolProgress progress(relay != nullptr ? Progress_ : nullptr, name);
  std::string what = name;
  for (const std::string& argument : arguments) what += " " + argument;
  progress.Started(what + (relay != nullptr ? relay : ""));
  ChildStart started = Children_.Start(argv);
  if (!started.Child) {
    run.Failure = started.Failure;
    return run;
  }
  char buffer[4096];
  while (const std::size_t got = started.Child->ReadOutput(buffer, sizeof(buffer))) {
    run.Output.append(buffer, got);
    progress.Add({buffer, got});
  }
  run.Exit = static_cast<int>(started.Child->WaitForExit());
  progress.Ended(run.Exit);
  return run;
}

// Gives a device on which the partition starts at byte 0, or null with error set. A block device's
// own partition node is preferred; an image file, or a disk without such a node, gets a loop
// device over the partition's range. readOnly affects just the loop device, so on a node the
// tool's own options must prevent writes.
std::unique_ptr<LinuxFileSystems::Reached> LinuxFileSystems::Reach(const PartitionPlace& place,
                                                                   bool readOnly,
                                                                   std::string& error) {
  if (place.BlockDevice) {
    const std::string node = PartitionNode(place.DiskPath, place.PartNum);
    if (!node.empty()) return std::make_unique<Reached>(*this, node, false);
  }
  // The offset and the size limit confine the tools to the partition. With an Offset of 1048576,
  // byte 0 of the loop device is byte 1048576 of the disk, and nothing past Length can be reached.
  // --show prints the chosen device name, which is read below.
  std::vector<std::string> arguments = {"--find",      "--show",
                                        "--offset",    std::to_string(place.Offset),
                                        "--sizelimit", std::to_string(place.Length)};
  if (readOnly) arguments.push_back("--read-only");
  arguments.push_back(place.DiskPath);
  const Run run = Tool("losetup", arguments);
  // The name is the first line. Without a newline, find returns npos and substr takes the whole
  // output.
  std::string device = run.Output.substr(0, run.Output.find('\n'));
  if (run.Exit != 0 || device.rfind("/dev/loop", 0) != 0) {
    error = "no loop device for partition " + std::to_string(place.PartNum) + ": " +
            Failure("losetup", run);
    // losetup can fail after it has named a device. No Reached exists yet to detach it, so it is
    // done here.
    if (device.rfind("/dev/loop", 0) == 0) Tool("losetup", {"--detach", device});
    return nullptr;
  }
  return std::make_unique<Reached>(*this, device, true);
}

FileSystemUse LinuxFileSystems::Use(const PartitionPlace& place) { return PartitionUse(place); }

// Starts no tool and attaches no loop device: it reads the partition in place. The result carries
// an Error, or a Kind, with Bytes filled in for the kinds that have a superblock reader and span
// one device.
FileSystemProbe LinuxFileSystems::Probe(const PartitionPlace& place) {
  FileSystemProbe probe;
  std::string path = place.DiskPath;
  std::uint64_t offset = place.Offset;
  std::uint64_t length = place.Length;
  bool node = false;
  if (place.BlockDevice) {
    if (std::string found = PartitionNode(place.DiskPath, place.PartNum); !found.empty()) {
      path = std::move(found);  // the partition's own cache, which the tools write through
      offset = 0;
      // libblkid takes a length of 0 as everything up to the end of the device, which here is the
      // partition itself.
      length = 0;
      node = true;
    }
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    probe.Error = "cannot open " + path + ": " + std::strerror(errno);
    return probe;
  }
  blkid_probe pr = blkid_new_probe();
  // Stays -1 if the probe cannot be made or set up, so that case ends as the same read error
  // below.
  int rc = -1;
  if (pr != nullptr && blkid_probe_set_device(pr, fd, static_cast<blkid_loff_t>(offset),
                                              static_cast<blkid_loff_t>(length)) == 0) {
    blkid_probe_enable_superblocks(pr, 1);
    blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_TYPE);
    rc = blkid_do_safeprobe(pr);
  }
  const char* type = nullptr;
  if (rc == 0 && blkid_probe_lookup_value(pr, "TYPE", &type, nullptr) == 0 && type != nullptr) {
    // The string belongs to the probe, so it is copied before blkid_free_probe releases it.
    probe.Name = type;
  }
  if (pr != nullptr) blkid_free_probe(pr);
  // blkid_do_safeprobe returns 0 for a match, 1 for nothing found, -2 for conflicting signatures
  // and -1 for an error. The test for -2 must therefore come before the one for negative values.
  if (rc == -2) {
    probe.Error = "it carries the signatures of more than one file system";
  } else if (rc < 0) {
    probe.Error = "libblkid cannot read " + path;
  } else if (rc == 1 || probe.Name.empty()) {
    probe.Kind = FileSystemKind::None;
  } else {
    probe.Kind = KindOf(probe.Name);
  }
  // None and Other have no superblock to read, so their Bytes is left unset and that is not an
  // error.
  if (probe.Ok() && probe.Kind != FileSystemKind::None && probe.Kind != FileSystemKind::Other) {
    // A mounted file system may have written its superblock past the page cache.
    const auto extent =
        node ? SuperblockOf(path, probe.Kind) : ReadSuperblock(fd, offset, probe.Kind);
    if (!extent) {
      probe.Error = "its superblock cannot be read";
    } else if (extent->Devices != 1) {
      probe.Error = "the " + probe.Name + " file system spans " + std::to_string(extent->Devices) +
                    " devices; only one on a single device is resized";
    } else {
      probe.Bytes = extent->Bytes;
    }
  }
  ::close(fd);
  return probe;
}

FileSystemResult LinuxFileSystems::Check(const PartitionPlace& place, FileSystemKind kind) {
  std::string error;
  const std::unique_ptr<Reached> reached = Reach(place, true, error);
  if (!reached) return {error};
  const std::string& device = reached->Path();
  Run run;
  std::string tool;
  switch (kind) {
    case FileSystemKind::Ext:
      return CheckExt(place);
    case FileSystemKind::Ntfs:
      // Also refuses a volume that is marked for a check, by Windows or by any resize
      // without a marker; the mark of a resize of this program's own that was cut off is passed.
      tool = "ntfsresize";
      run = Tool(tool, NtfsInfo(device));
      if (run.Exit != 0 && OwnMark(device)) {
        // Cut off while it moved data: what ntfsresize finds now only Windows' check mends, and
        // the mark that resize left makes Windows run it at its next start.
        return {
            "start Windows once, then try again: a resize of Hibernest's own was cut off while "
            "it moved data, and until Windows has checked the volume, as its mark asks, "
            "ntfsresize finds it inconsistent (" +
            Failure(tool, run) + ")"};
      }
      break;
    case FileSystemKind::Btrfs:
      tool = "btrfs check";
      run = Tool("btrfs", {"check", "--readonly", device});
      break;
    case FileSystemKind::Xfs:
      // Also refuses a file system whose log still holds changes.
      tool = "xfs_repair";
      run = Tool(tool, {"-n", device});
      break;
    case FileSystemKind::None:
    case FileSystemKind::Other:
      return {"no check for this file system"};
  }
  if (run.Exit != 0) return {Failure(tool, run)};
  return {};
}

FileSystemResult LinuxFileSystems::CheckExt(const PartitionPlace& place) {
  // Errors are mended only where they are known to be a cut resize's of this
  // program's own; any others are the user's to look at.
  const auto volume = SuperblockIn(place, FileSystemKind::Ext);
  const bool marked = volume && Markers_.Find(FileSystemKind::Ext, volume->Identity);
  std::string error;
  const std::unique_ptr<Reached> reached = Reach(place, !marked, error);
  if (!reached) return {error};
  const std::string& device = reached->Path();
  if (marked) {
    OwnMarker(FileSystemKind::Ext, volume->Identity, "e2fsck: the ext file system on " + device,
              "e2fsck -p mends what such a cut leaves");
    // Preen, as the system's own check at boot: only the repairs that are always safe, and
    // exit status 4 at the first problem that would need an answer; with one more repair that a
    // cut resize2fs is known to need (e2fsck-after-a-cut.conf).
    if (const std::string failed = Markers_.WriteBeside(kMendAfterACutFile, kE2fsckAfterACut);
        !failed.empty()) {
      return {
          "a resize of Hibernest's own was cut off, and e2fsck's settings for mending it "
          "cannot be written: " +
          failed};
    }
    const Run preen = Tool("e2fsck", {"-f", "-p", device}, "",
                           {"E2FSCK_CONFIG=" + Markers_.PathBeside(kMendAfterACutFile)});
    if (preen.Exit != 0 && preen.Exit != 1) {
      // In full here: the reason may be cut short when shown.
      const std::string words = preen.Failure.empty() ? Tail(preen.Output) : preen.Failure;
      Say("e2fsck -p stopped: " + words);
      return {
          "a resize of Hibernest's own was cut off and e2fsck -p cannot mend what it left: run "
          "e2fsck -f on it yourself (" +
          words + ")"};
    }
  }
  const Run run = Tool("e2fsck", {"-f", "-n", device});
  if (run.Exit != 0) return {Failure("e2fsck", run)};
  return {};
}

FileSystemMinimum LinuxFileSystems::Minimum(const PartitionPlace& place, FileSystemKind kind) {
  std::string error;
  const std::unique_ptr<Reached> reached =
      Reach(place, kind == FileSystemKind::Btrfs ? false : true, error);
  if (!reached) return {0, error};
  const std::string& device = reached->Path();
  if (kind == FileSystemKind::Ext) {
    // -f: a resize2fs cut off by a power cut leaves the file system marked as not clean, and
    // without -f resize2fs -P refuses to estimate it. Offline, e2fsck -f -n has passed just
    // before (Check), which is what the mark asks for.
    const Run run = Tool("resize2fs", {"-P", "-f", device});
    const auto blocks = NumberAfter(run.Output, "Estimated minimum size of the filesystem:");
    const auto extent = SuperblockOf(device, kind);
    if (run.Exit != 0 || !blocks || !extent) return {0, Failure("resize2fs -P", run)};
    return {*blocks * extent->BlockSize, {}};
  }
  if (kind == FileSystemKind::Ntfs) {
    const Run run = Tool("ntfsresize", NtfsInfo(device));
    const auto bytes = NumberAfter(run.Output, "You might resize at");
    if (run.Exit != 0 || !bytes) return {0, Failure("ntfsresize --info", run)};
    return {*bytes, {}};
  }
  if (kind == FileSystemKind::Btrfs) {
    const auto extent = SuperblockOf(device, kind);
    if (!extent) return {0, "the btrfs superblock of " + device + " cannot be read"};
    std::unique_ptr<PrivateMount> mounted;
    const std::string folder = Mounted(place, device, kind, mounted, error);
    if (folder.empty()) return {0, error};
    const Run run = Tool("btrfs", {"inspect-internal", "min-dev-size", "--id",
                                   std::to_string(extent->DeviceId), folder});
    const auto bytes = LeadingNumber(run.Output);
    if (run.Exit != 0 || !bytes) return {0, Failure("btrfs inspect-internal min-dev-size", run)};
    return {std::max(*bytes, kBtrfsSmallestResize), {}};
  }
  return {0, "this file system is not shrunk here"};
}

// Returns the folder where the file system is mounted, or an empty string with error set. An
// existing mount point is used as it is and mount stays null. Otherwise mount receives the private
// mount, and the caller must keep it for as long as the folder is in use.
std::string LinuxFileSystems::Mounted(const PartitionPlace& place, const std::string& device,
                                      FileSystemKind kind, std::unique_ptr<PrivateMount>& mount,
                                      std::string& error) {
  if (!place.MountPoint.empty()) return place.MountPoint;
  mount = std::make_unique<PrivateMount>(device, MountType(kind));
  if (!mount->Ok()) {
    error = mount->Error();
    return {};
  }
  return mount->Folder();
}

FileSystemResult LinuxFileSystems::Resize(const PartitionPlace& place, FileSystemKind kind,
                                          std::uint64_t bytes) {
  return ResizeTo(place, kind, bytes, false);
}

// Differs from Resize just for NTFS, where the trial run gets --force as well.
FileSystemResult LinuxFileSystems::GrowBack(const PartitionPlace& place, FileSystemKind kind,
                                            std::uint64_t bytes) {
  return ResizeTo(place, kind, bytes, true);
}

FileSystemResult LinuxFileSystems::ResizeTo(const PartitionPlace& place, FileSystemKind kind,
                                            std::uint64_t bytes, bool pastOwnMark) {
  std::string error;
  const std::unique_ptr<Reached> reached = Reach(place, false, error);
  if (!reached) return {error};
  const std::string& device = reached->Path();
  if (!place.MountPoint.empty()) {
    // Online: the file system takes its new size from the kernel's view of the partition.
    const auto known = KernelSize(device);
    if (!known || *known < bytes) {
      return {"the kernel does not know " + device + " at its new size" +
              (known ? " (it knows " + std::to_string(*known) + " bytes)" : std::string()) +
              ", so its mounted file system cannot be resized"};
    }
  }
  switch (kind) {
    case FileSystemKind::Ext: {
      // Offline, e2fsck -f -n has passed just before; -f spares the run of a
      // writing e2fsck. Online, the kernel resizes and -f changes nothing.
      std::vector<std::string> arguments = {"-f", device, std::to_string(bytes / 1024) + "K"};
      // -p draws a bar for each pass of an offline resize; online, the kernel works alone and
      // journals what it does, while a cut offline resize can leave errors (ResizeMarkers).
      if (place.MountPoint.empty()) {
        arguments.insert(arguments.begin(), "-p");
        if (const std::string failed = WriteMarker(kind, place, device, bytes); !failed.empty()) {
          return {"the file system is not resized: the marker of its resize cannot be written: " +
                  failed};
        }
      }
      const Run run = Tool("resize2fs", arguments, "");
      if (run.Exit != 0) return {Failure("resize2fs", run)};
      return {};
    }
    case FileSystemKind::Ntfs:
      return ResizeNtfs(place, device, bytes, pastOwnMark);
    case FileSystemKind::Btrfs:
    case FileSystemKind::Xfs:
      return ResizeMounted(place, device, kind, bytes);
    case FileSystemKind::None:
    case FileSystemKind::Other:
      break;
  }
  return {"this file system is not resized here"};
}

FileSystemResult LinuxFileSystems::ResizeNtfs(const PartitionPlace& place,
                                              const std::string& device, std::uint64_t bytes,
                                              bool pastOwnMark) {
  const bool pastMark = pastOwnMark || OwnMark(device);
  const std::string size = std::to_string(bytes);
  std::vector<std::string> trialArguments = {"--no-action", "--no-progress-bar", "--size", size,
                                             device};
  // --force in a trial only passes the mark for a check.
  if (pastMark) trialArguments.insert(trialArguments.begin(), "--force");
  const Run trial = Tool("ntfsresize", trialArguments);
  if (trial.Exit != 0) return {Failure("ntfsresize --no-action", trial)};
  // Unordered, its writes could let a power cut lose the files it moves.
  if (OrderedWrites_.empty() || ::access(OrderedWrites_.c_str(), R_OK) != 0) {
    return {
        "NTFS is not resized: hibernest-ordered-writes.so, which keeps ntfsresize's "
        "writes in order, is missing" +
        (OrderedWrites_.empty() ? std::string() : " (looked for " + OrderedWrites_ + ")") +
        "; reinstall Hibernest"};
  }
  // ntfsresize marks the volume before it writes anything: from then on only the
  // marker tells that mark from one of Windows'.
  if (const std::string failed = WriteMarker(FileSystemKind::Ntfs, place, device, bytes);
      !failed.empty()) {
    return {"NTFS is not resized: the marker of its resize cannot be written: " + failed};
  }
  // --force answers the question that ntfsresize would ask on a terminal; on a
  // marked volume the first one passes the mark, and a second answers.
  std::vector<std::string> arguments = {"--force", "--size", size, device};
  if (pastMark) arguments.insert(arguments.begin(), "--force");
  const Run run = Tool("ntfsresize", arguments, "", {"LD_PRELOAD=" + OrderedWrites_});
  if (run.Exit != 0) return {Failure("ntfsresize", run)};
  return {};
}

FileSystemResult LinuxFileSystems::ResizeMounted(const PartitionPlace& place,
                                                 const std::string& device, FileSystemKind kind,
                                                 std::uint64_t bytes) {
  // Read before any mount is made here, for the device id and the block size that the arguments
  // below are built from.
  const auto extent = SuperblockOf(device, kind);
  if (!extent) return {"the superblock of " + device + " cannot be read"};
  std::string error;
  std::unique_ptr<PrivateMount> mounted;
  const std::string folder = Mounted(place, device, kind, mounted, error);
  if (folder.empty()) return {error};
  // Rounds down to whole blocks so that the file system stays within bytes. With 4096-byte blocks,
  // 1000000000 gives 244140 blocks, which is 999997440 bytes.
  const std::uint64_t blocks = bytes / extent->BlockSize;
  if (kind == FileSystemKind::Btrfs) {
    // The folder names the whole file system, so the size is prefixed with the id of the device it
    // applies to, as in 1:999997440.
    const Run run =
        Tool("btrfs",
             {"filesystem", "resize",
              std::to_string(extent->DeviceId) + ":" + std::to_string(blocks * extent->BlockSize),
              folder},
             " (it shows no progress of its own; moving the data may take minutes)");
    if (run.Exit != 0) return {Failure("btrfs filesystem resize", run)};
    return {};
  }
  // Both sides are in whole blocks, so a request that rounds down to the present size is not taken
  // for a shrink and goes on to xfs_growfs.
  if (blocks < extent->Bytes / extent->BlockSize) return {"XFS file systems cannot be shrunk"};
  // -D takes a count of file system blocks, not bytes, and -d limits the change to the data
  // section.
  const Run run = Tool("xfs_growfs", {"-d", "-D", std::to_string(blocks), folder}, "");
  if (run.Exit != 0) return {Failure("xfs_growfs", run)};
  return {};
}

}  // namespace hibernest
