/*
 * Decides whether a partition's bytes are held by taking one snapshot of mounts and swap areas and
 * testing devices against it. The partition's own node is looked at first, when the place lies on
 * a block device, and then the loop devices whose backing file is the same disk or image and whose
 * range overlaps the partition. Devices are matched by their "major:minor" text, so different
 * paths to one device count as the same. The mount point is handed back only when a mount of the
 * partition's own node is the sole hold found.
 */
#include "platform/linux/PartitionUse.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "platform/linux/BlockNodes.h"

namespace hibernest {
namespace {

// Mount points in /proc/self/mountinfo write blanks and the like as \ooo.
std::string Unescaped(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs a backslash and three octal digits within the text. For "a\040b" with i = 1,
    // the first character that is not an octal digit is at 5, which is i + 4, so "040" becomes
    // character 32 and reading goes on at "b". When digits run to the end, the search gives npos,
    // which passes too.
    const bool octal = i + 3 < text.size() && text.find_first_not_of("01234567", i + 1) >= i + 4;
    if (text[i] == '\\' && octal) {
      plain += static_cast<char>(std::stoi(text.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

// The device number of a block node, or empty for anything else. Mount sources such as "proc" or
// "tmpfs" are no absolute paths and drop out before stat, which would look for them in the working
// directory. As stat follows links, a link gives its target's number.
std::string BlockNumberOf(const std::string& path) {
  struct stat info {};
  if (path.empty() || path[0] != '/' || ::stat(path.c_str(), &info) != 0 ||
      !S_ISBLK(info.st_mode)) {
    return {};
  }
  return DevNumber(info.st_rdev);
}

// What holds a device, by its "major:minor".
struct Holders {
  // Mount points by the device number the kernel gives the mount and by the
  // device that was mounted (btrfs mounts carry a number of their own).
  std::map<std::string, std::string> Mounted;
  std::set<std::string> Swap;

  static Holders Now() {
    Holders holders;
    std::ifstream mountinfo("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mountinfo, line)) {
      // id parent major:minor root mount-point options... - type source options
      std::istringstream fields(line);
      std::string id, parent, number, root, mountPoint;
      fields >> id >> parent >> number >> root >> mountPoint;
      const std::string point = Unescaped(mountPoint);
      // emplace keeps the first entry for a number, so a device mounted in several places is
      // reported with the mount point listed first.
      holders.Mounted.emplace(number, point);
      const auto dash = line.find(" - ");
      if (dash == std::string::npos) continue;
      std::istringstream tail(line.substr(dash + 3));
      std::string type, source;
      tail >> type >> source;
      // A btrfs mount may be listed as 0:45 while its source is a node numbered 8:2. Storing the
      // point under both lets a lookup by the partition's own number find it.
      if (const std::string device = BlockNumberOf(Unescaped(source)); !device.empty()) {
        holders.Mounted.emplace(device, point);
      }
    }
    std::ifstream swaps("/proc/swaps");
    std::getline(swaps, line);  // the heading
    while (std::getline(swaps, line)) {
      const std::string device =
          BlockNumberOf(Unescaped(line.substr(0, line.find_first_of(" \t"))));
      // A swap file is not a block node, so its number is empty and it is left out; only swap on a
      // device is kept.
      if (!device.empty()) holders.Swap.insert(device);
    }
    return holders;
  }

  // Why the device is in use (empty when it is not); a mount's point goes to `mountPoint`.
  std::string Why(const std::string& name, const std::string& number, const std::string& devPath,
                  std::string* mountPoint = nullptr) const {
    // Mounts are tested first, as this is the only answer that fills in `mountPoint`; every later
    // reason leaves it untouched.
    if (const auto mounted = Mounted.find(number); mounted != Mounted.end()) {
      if (mountPoint != nullptr) *mountPoint = mounted->second;
      return name + " is mounted on " + mounted->second;
    }
    if (Swap.count(number) != 0) return name + " is in use as swap";
    const std::vector<std::string> above = FolderEntries("/sys/dev/block/" + number + "/holders");
    if (!above.empty()) {
      return name + " is held by " + above.front() +
             " (a device built on it: LVM, RAID, dm-crypt or the like)";
    }
    // On a block device, O_EXCL without O_CREAT asks the kernel for an exclusive claim, which
    // fails with EBUSY while another holds one. Only that error is read as a hold, and the claim
    // is given up at once.
    const int fd = ::open(devPath.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    if (fd < 0 && errno == EBUSY) return name + " is held open by another program";
    if (fd >= 0) ::close(fd);
    return {};
  }
};

// Ranges exclude their end, so neighbours do not overlap: 0 with length 100 and 100 with length 50
// fail on 100 < 100. A length of 0 means without limit, which is how a loop device reports an
// unset size limit.
bool Overlap(std::uint64_t firstA, std::uint64_t lengthA, std::uint64_t firstB,
             std::uint64_t lengthB) {
  const std::uint64_t endA = lengthA == 0 ? UINT64_MAX : firstA + lengthA;
  const std::uint64_t endB = lengthB == 0 ? UINT64_MAX : firstB + lengthB;
  return firstA < endB && firstB < endA;
}

// The first hold found on a loop device over any byte of the partition, or on
// one of that loop device's partitions.
std::string LoopHold(const Holders& holders, const PartitionPlace& place) {
  struct stat disk {};
  if (::stat(place.DiskPath.c_str(), &disk) != 0) return {};
  for (const std::string& name : FolderEntries("/sys/block")) {
    // The loop/offset attribute is there only while a backing file is attached, so idle loop
    // devices are passed over without being opened.
    if (name.rfind("loop", 0) != 0 || !ReadSysText("/sys/block/" + name + "/loop/offset")) continue;
    const std::string devPath = "/dev/" + name;
    const int fd = ::open(devPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    loop_info64 loop{};
    const bool known = ::ioctl(fd, LOOP_GET_STATUS64, &loop) == 0;
    ::close(fd);
    // The backing file is recognised by device and inode rather than by path, so the name it was
    // attached under does not matter.
    if (!known || loop.lo_device != static_cast<std::uint64_t>(disk.st_dev) ||
        loop.lo_inode != static_cast<std::uint64_t>(disk.st_ino) ||
        !Overlap(loop.lo_offset, loop.lo_sizelimit, place.Offset, place.Length)) {
      continue;
    }
    const std::string number = ReadSysText("/sys/block/" + name + "/dev").value_or("");
    if (std::string why = holders.Why(name + " (a loop device over it)", number, devPath);
        !why.empty()) {
      return why;
    }
    for (const std::string& child : FolderEntries("/sys/block/" + name)) {
      const std::string folder = "/sys/block/" + name + "/" + child;
      const auto start = ReadSysText(folder + "/start");
      const auto size = ReadSysText(folder + "/size");
      // Only a partition's folder has a "partition" file; the loop device's other sysfs folders
      // are skipped here.
      if (!ReadSysText(folder + "/partition") || !start || !size) continue;
      // sysfs counts start and size in units of 512 bytes whatever the device's sector size. With
      // a loop offset of 1048576 and a start of 2048, the partition begins at byte 2097152 of the
      // backing file.
      const std::uint64_t first = loop.lo_offset + std::stoull(*start) * 512;
      if (!Overlap(first, std::stoull(*size) * 512, place.Offset, place.Length)) continue;
      if (std::string why = holders.Why(child + " (a partition of a loop device over it)",
                                        ReadSysText(folder + "/dev").value_or(""), "/dev/" + child);
          !why.empty()) {
        return why;
      }
    }
  }
  return {};
}

}  // namespace

FileSystemUse PartitionUse(const PartitionPlace& place) {
  FileSystemUse use;
  const Holders holders = Holders::Now();
  if (place.BlockDevice) {
    const std::string node = PartitionNode(place.DiskPath, place.PartNum);
    if (const std::string number = BlockNumberOf(node); !number.empty()) {
      use.Reason = holders.Why(node, number, node, &use.MountPoint);
      use.InUse = !use.Reason.empty();
      // A hold other than a mount settles the answer. A mount does not: the loop devices must
      // still be checked, because the mount point may be given only if nothing else holds the
      // bytes.
      if (use.InUse && use.MountPoint.empty()) return use;
    }
  }
  if (std::string why = LoopHold(holders, place); !why.empty()) {
    // Held twice over: the mount alone no longer decides.
    use = {true, std::move(why), {}};
  }
  return use;
}

}  // namespace hibernest
