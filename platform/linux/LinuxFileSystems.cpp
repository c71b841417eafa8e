#include "platform/linux/LinuxFileSystems.h"

#include <blkid/blkid.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <utility>

namespace hibernest {
namespace {

// The only folders the tools are taken from.
constexpr std::array<const char*, 4> kToolFolders = {"/usr/sbin", "/usr/bin", "/sbin", "/bin"};
constexpr const char* kToolPath = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
constexpr std::size_t kReasonLines = 3;

std::string FindTool(const std::string& name) {
  for (const char* folder : kToolFolders) {
    const std::string path = std::string(folder) + "/" + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

std::optional<std::string> ReadText(const std::string& path) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* item = ::readdir(dir)) {
      const std::string name = item->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  return names;
}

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
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  std::string text;
  const std::size_t from = lines.size() > kReasonLines ? lines.size() - kReasonLines : 0;
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (!text.empty()) text += " / ";
    text += lines[i];
  }
  return text.empty() ? "no output" : text;
}

std::string Failure(const std::string& tool, const LinuxFileSystems::Run& run) {
  if (!run.Failure.empty()) return run.Failure;
  return tool + " ended with status " + std::to_string(run.Exit) + ": " + Tail(run.Output);
}

// The number after `marker` in the tool's output.
std::optional<std::uint64_t> NumberAfter(const std::string& output, const std::string& marker) {
  const auto at = output.find(marker);
  if (at == std::string::npos) return std::nullopt;
  std::size_t i = at + marker.size();
  while (i < output.size() && output[i] == ' ') ++i;
  std::uint64_t value = 0;
  bool any = false;
  for (; i < output.size() && output[i] >= '0' && output[i] <= '9'; ++i) {
    value = value * 10 + static_cast<std::uint64_t>(output[i] - '0');
    any = true;
  }
  if (!any) return std::nullopt;
  return value;
}

std::uint64_t Little(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

bool ReadAt(int fd, std::uint64_t offset, unsigned char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// How far an ext2/3/4 file system reaches, from its superblock.
std::optional<std::uint64_t> ExtBytes(int fd, std::uint64_t base) {
  std::array<unsigned char, 1024> sb{};
  if (!ReadAt(fd, base + 1024, sb.data(), sb.size())) return std::nullopt;
  if (Little(&sb[0x38], 2) != 0xEF53) return std::nullopt;
  std::uint64_t blocks = Little(&sb[0x04], 4);
  const std::uint64_t logSize = Little(&sb[0x18], 4);
  if (logSize > 6) return std::nullopt;
  if ((Little(&sb[0x60], 4) & 0x80) != 0) blocks |= Little(&sb[0x150], 4) << 32;  // 64bit
  return blocks << (10 + logSize);
}

std::optional<std::uint64_t> ExtBlockSize(int fd, std::uint64_t base) {
  std::array<unsigned char, 1024> sb{};
  if (!ReadAt(fd, base + 1024, sb.data(), sb.size())) return std::nullopt;
  if (Little(&sb[0x38], 2) != 0xEF53 || Little(&sb[0x18], 4) > 6) return std::nullopt;
  return std::uint64_t{1024} << Little(&sb[0x18], 4);
}

// How far an NTFS volume reaches: its sectors and the backup boot sector after them.
std::optional<std::uint64_t> NtfsBytes(int fd, std::uint64_t base) {
  std::array<unsigned char, 512> boot{};
  if (!ReadAt(fd, base, boot.data(), boot.size())) return std::nullopt;
  if (std::memcmp(&boot[3], "NTFS    ", 8) != 0) return std::nullopt;
  const std::uint64_t sectorSize = Little(&boot[0x0B], 2);
  const std::uint64_t sectors = Little(&boot[0x28], 8);
  if (sectorSize == 0 || sectors == 0) return std::nullopt;
  return (sectors + 1) * sectorSize;
}

std::string DevNumber(dev_t device) {
  return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// Devices mounted, with where; and devices in use as swap.
struct Holders {
  std::map<std::string, std::string> Mounted;  // "major:minor" -> mount point
  std::set<std::string> Swap;                  // "major:minor"

  static Holders Now() {
    Holders holders;
    std::ifstream mountinfo("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mountinfo, line)) {
      // id parent major:minor root mount-point ...
      std::vector<std::string> fields;
      std::size_t start = 0;
      while (fields.size() < 5 && start < line.size()) {
        const std::size_t end = line.find(' ', start);
        fields.push_back(line.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
      }
      if (fields.size() == 5) holders.Mounted.emplace(fields[2], fields[4]);
    }
    std::ifstream swaps("/proc/swaps");
    std::getline(swaps, line);  // the heading
    while (std::getline(swaps, line)) {
      const std::string path = line.substr(0, line.find_first_of(" \t"));
      struct stat info {};
      if (::stat(path.c_str(), &info) == 0 && S_ISBLK(info.st_mode)) {
        holders.Swap.insert(DevNumber(info.st_rdev));
      }
    }
    return holders;
  }

  // Why the device is in use, or empty text.
  std::string Why(const std::string& name, const std::string& number,
                  const std::string& devPath) const {
    if (const auto mounted = Mounted.find(number); mounted != Mounted.end()) {
      return name + " is mounted on " + mounted->second;
    }
    if (Swap.count(number) != 0) return name + " is in use as swap";
    const std::vector<std::string> above = Entries("/sys/dev/block/" + number + "/holders");
    if (!above.empty()) return name + " is held by " + above.front();
    const int fd = ::open(devPath.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    if (fd < 0 && errno == EBUSY) return name + " is held open by another program";
    if (fd >= 0) ::close(fd);
    return {};
  }
};

bool Overlap(std::uint64_t firstA, std::uint64_t lengthA, std::uint64_t firstB,
             std::uint64_t lengthB) {
  const std::uint64_t endA = lengthA == 0 ? UINT64_MAX : firstA + lengthA;
  const std::uint64_t endB = lengthB == 0 ? UINT64_MAX : firstB + lengthB;
  return firstA < endB && firstB < endA;
}

}  // namespace

// A device path that the tools work on; a loop device attached for it is
// detached when this goes.
class LinuxFileSystems::Reached {
 public:
  Reached(LinuxFileSystems& owner, std::string path, bool loop)
      : Owner_(owner), Path_(std::move(path)), Loop_(loop) {}
  ~Reached() {
    if (Loop_) Owner_.Tool("losetup", {"--detach", Path_});
  }
  Reached(const Reached&) = delete;
  Reached& operator=(const Reached&) = delete;
  const std::string& Path() const { return Path_; }

 private:
  LinuxFileSystems& Owner_;
  std::string Path_;
  bool Loop_;
};

LinuxFileSystems::LinuxFileSystems(ChildProcesses& children) : Children_(children) {}

LinuxFileSystems::Run LinuxFileSystems::Tool(const std::string& name,
                                             const std::vector<std::string>& arguments) {
  Run run;
  const std::string env = FindTool("env");
  const std::string tool = FindTool(name);
  if (env.empty() || tool.empty()) {
    run.Failure = name + " is not installed (looked for in /usr/sbin, /usr/bin, /sbin, /bin)";
    return run;
  }
  std::vector<std::string> argv = {env, "-i", "LC_ALL=C", kToolPath, tool};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ChildStart started = Children_.Start(argv);
  if (!started.Child) {
    run.Failure = started.Failure;
    return run;
  }
  char buffer[4096];
  while (const std::size_t got = started.Child->ReadOutput(buffer, sizeof(buffer))) {
    run.Output.append(buffer, got);
  }
  run.Exit = static_cast<int>(started.Child->WaitForExit());
  return run;
}

std::string LinuxFileSystems::PartitionNode(const std::string& diskPath, std::int32_t partNum) {
  struct stat info {};
  if (::stat(diskPath.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) return {};
  const std::string folder = "/sys/dev/block/" + DevNumber(info.st_rdev);
  for (const std::string& name : Entries(folder)) {
    if (ReadText(folder + "/" + name + "/partition").value_or("") != std::to_string(partNum)) {
      continue;
    }
    const std::string number = ReadText(folder + "/" + name + "/dev").value_or("");
    const std::string node = "/dev/" + name;
    struct stat nodeInfo {};
    if (::stat(node.c_str(), &nodeInfo) == 0 && S_ISBLK(nodeInfo.st_mode) &&
        DevNumber(nodeInfo.st_rdev) == number) {
      return node;
    }
  }
  return {};
}

std::unique_ptr<LinuxFileSystems::Reached> LinuxFileSystems::Reach(const PartitionPlace& place,
                                                                   bool readOnly,
                                                                   std::string& error) {
  if (place.BlockDevice) {
    const std::string node = PartitionNode(place.DiskPath, place.PartNum);
    if (!node.empty()) return std::make_unique<Reached>(*this, node, false);
  }
  std::vector<std::string> arguments = {"--find",      "--show",
                                        "--offset",    std::to_string(place.Offset),
                                        "--sizelimit", std::to_string(place.Length)};
  if (readOnly) arguments.push_back("--read-only");
  arguments.push_back(place.DiskPath);
  const Run run = Tool("losetup", arguments);
  std::string device = run.Output.substr(0, run.Output.find('\n'));
  if (run.Exit != 0 || device.rfind("/dev/loop", 0) != 0) {
    error = "no loop device for partition " + std::to_string(place.PartNum) + ": " +
            Failure("losetup", run);
    if (device.rfind("/dev/loop", 0) == 0) Tool("losetup", {"--detach", device});
    return nullptr;
  }
  return std::make_unique<Reached>(*this, device, true);
}

FileSystemUse LinuxFileSystems::Use(const PartitionPlace& place) {
  FileSystemUse use;
  const Holders holders = Holders::Now();
  const auto held = [&](const std::string& why) {
    use.InUse = !why.empty();
    use.Reason = why;
    return use.InUse;
  };
  if (place.BlockDevice) {
    const std::string node = PartitionNode(place.DiskPath, place.PartNum);
    struct stat info {};
    if (!node.empty() && ::stat(node.c_str(), &info) == 0 &&
        held(holders.Why(node, DevNumber(info.st_rdev), node))) {
      return use;
    }
  }
  // Loop devices over any byte of the partition, and their partitions.
  struct stat disk {};
  if (::stat(place.DiskPath.c_str(), &disk) != 0) return use;
  for (const std::string& name : Entries("/sys/block")) {
    if (name.rfind("loop", 0) != 0 || !ReadText("/sys/block/" + name + "/loop/offset")) continue;
    const std::string devPath = "/dev/" + name;
    const int fd = ::open(devPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    loop_info64 loop{};
    const bool known = ::ioctl(fd, LOOP_GET_STATUS64, &loop) == 0;
    ::close(fd);
    if (!known || loop.lo_device != static_cast<std::uint64_t>(disk.st_dev) ||
        loop.lo_inode != static_cast<std::uint64_t>(disk.st_ino) ||
        !Overlap(loop.lo_offset, loop.lo_sizelimit, place.Offset, place.Length)) {
      continue;
    }
    const std::string number = ReadText("/sys/block/" + name + "/dev").value_or("");
    if (held(holders.Why(name + " (a loop device over it)", number, devPath))) return use;
    for (const std::string& child : Entries("/sys/block/" + name)) {
      const std::string folder = "/sys/block/" + name + "/" + child;
      const auto start = ReadText(folder + "/start");
      const auto size = ReadText(folder + "/size");
      if (!ReadText(folder + "/partition") || !start || !size) continue;
      const std::uint64_t first = loop.lo_offset + std::stoull(*start) * 512;
      if (!Overlap(first, std::stoull(*size) * 512, place.Offset, place.Length)) continue;
      if (held(holders.Why(child + " (a partition of a loop device over it)",
                           ReadText(folder + "/dev").value_or(""), "/dev/" + child))) {
        return use;
      }
    }
  }
  return use;
}

FileSystemProbe LinuxFileSystems::Probe(const PartitionPlace& place) {
  FileSystemProbe probe;
  std::string path = place.DiskPath;
  std::uint64_t offset = place.Offset;
  std::uint64_t length = place.Length;
  if (place.BlockDevice) {
    if (const std::string node = PartitionNode(place.DiskPath, place.PartNum); !node.empty()) {
      path = node;  // the partition's own cache, which the tools write through
      offset = 0;
      length = 0;
    }
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    probe.Error = "cannot open " + path + ": " + std::strerror(errno);
    return probe;
  }
  blkid_probe pr = blkid_new_probe();
  int rc = -1;
  if (pr != nullptr && blkid_probe_set_device(pr, fd, static_cast<blkid_loff_t>(offset),
                                              static_cast<blkid_loff_t>(length)) == 0) {
    blkid_probe_enable_superblocks(pr, 1);
    blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_TYPE);
    rc = blkid_do_safeprobe(pr);
  }
  const char* type = nullptr;
  if (rc == 0 && blkid_probe_lookup_value(pr, "TYPE", &type, nullptr) == 0 && type != nullptr) {
    probe.Name = type;
  }
  if (pr != nullptr) blkid_free_probe(pr);
  if (rc == -2) {
    probe.Error = "it carries the signatures of more than one file system";
  } else if (rc < 0) {
    probe.Error = "libblkid cannot read " + path;
  } else if (rc == 1 || probe.Name.empty()) {
    probe.Kind = FileSystemKind::None;
  } else if (probe.Name == "ext2" || probe.Name == "ext3" || probe.Name == "ext4") {
    probe.Kind = FileSystemKind::Ext;
    const auto bytes = ExtBytes(fd, offset);
    if (bytes) probe.Bytes = *bytes;
    if (!bytes) probe.Error = "its superblock cannot be read";
  } else if (probe.Name == "ntfs") {
    probe.Kind = FileSystemKind::Ntfs;
    const auto bytes = NtfsBytes(fd, offset);
    if (bytes) probe.Bytes = *bytes;
    if (!bytes) probe.Error = "its boot sector cannot be read";
  } else {
    probe.Kind = FileSystemKind::Other;
  }
  ::close(fd);
  return probe;
}

FileSystemResult LinuxFileSystems::Check(const PartitionPlace& place, FileSystemKind kind) {
  std::string error;
  const std::unique_ptr<Reached> reached = Reach(place, true, error);
  if (!reached) return {error};
  if (kind == FileSystemKind::Ext) {
    const Run run = Tool("e2fsck", {"-f", "-n", reached->Path()});
    if (run.Exit != 0) return {Failure("e2fsck", run)};
    return {};
  }
  if (kind == FileSystemKind::Ntfs) {
    // Also refuses a volume that is marked for a check by Windows.
    const Run run = Tool("ntfsresize", {"--info", "--no-progress-bar", reached->Path()});
    if (run.Exit != 0) return {Failure("ntfsresize", run)};
    return {};
  }
  return {"no check for this file system"};
}

FileSystemMinimum LinuxFileSystems::Minimum(const PartitionPlace& place, FileSystemKind kind) {
  FileSystemMinimum minimum;
  std::string error;
  const std::unique_ptr<Reached> reached = Reach(place, true, error);
  if (!reached) return {0, error};
  if (kind == FileSystemKind::Ext) {
    const Run run = Tool("resize2fs", {"-P", reached->Path()});
    const auto blocks = NumberAfter(run.Output, "Estimated minimum size of the filesystem:");
    const int fd = ::open(reached->Path().c_str(), O_RDONLY | O_CLOEXEC);
    const auto blockSize = fd >= 0 ? ExtBlockSize(fd, 0) : std::nullopt;
    if (fd >= 0) ::close(fd);
    if (run.Exit != 0 || !blocks || !blockSize) return {0, Failure("resize2fs -P", run)};
    minimum.Bytes = *blocks * *blockSize;
    return minimum;
  }
  if (kind == FileSystemKind::Ntfs) {
    const Run run = Tool("ntfsresize", {"--info", "--no-progress-bar", reached->Path()});
    const auto bytes = NumberAfter(run.Output, "You might resize at");
    if (run.Exit != 0 || !bytes) return {0, Failure("ntfsresize --info", run)};
    minimum.Bytes = *bytes;
    return minimum;
  }
  return {0, "this file system is not resized here"};
}

FileSystemResult LinuxFileSystems::Resize(const PartitionPlace& place, FileSystemKind kind,
                                          std::uint64_t bytes) {
  std::string error;
  const std::unique_ptr<Reached> reached = Reach(place, false, error);
  if (!reached) return {error};
  if (kind == FileSystemKind::Ext) {
    // e2fsck -f -n has passed just before; -f spares the run of a writing e2fsck.
    const Run run = Tool("resize2fs", {"-f", reached->Path(), std::to_string(bytes / 1024) + "K"});
    if (run.Exit != 0) return {Failure("resize2fs", run)};
    return {};
  }
  if (kind == FileSystemKind::Ntfs) {
    const std::string size = std::to_string(bytes);
    const Run trial =
        Tool("ntfsresize", {"--no-action", "--no-progress-bar", "--size", size, reached->Path()});
    if (trial.Exit != 0) return {Failure("ntfsresize --no-action", trial)};
    // --force only answers the question that ntfsresize would ask on a terminal.
    const Run run =
        Tool("ntfsresize", {"--force", "--no-progress-bar", "--size", size, reached->Path()});
    if (run.Exit != 0) return {Failure("ntfsresize", run)};
    return {};
  }
  return {"this file system is not resized here"};
}

}  // namespace hibernest
