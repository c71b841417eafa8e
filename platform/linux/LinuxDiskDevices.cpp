/*
 * Answers questions about disks, and writes their partition tables, for a fixed list of block
 * devices and image files. A drive's number is its position in that list, and a partition is
 * addressed as the drive's path, a '#' and its number; DriveIndex and VolumeAt turn paths back
 * into these and refuse unlisted drives. Reads turn a label into a DriveLayout through ToLayout.
 * Writes open the table, make their edits and pass the outcome to Finish, which writes only if
 * every edit succeeded and leaves its message in LastWriteProblem_. ApplyLayout compares a wanted
 * layout with a fresh ToLayout, so both must come from the same conversion.
 */
#include "platform/linux/LinuxDiskDevices.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <random>

#include "platform/linux/SysfsBlock.h"

namespace hibernest {
namespace {

// The kinds of whole disk that the default list holds, in list order.
constexpr std::array<const char*, 6> kDiskKinds = {"sd", "nvme", "vd", "xvd", "hd", "mmcblk"};

// Empty text is refused here and in AllLetters, so a bare prefix such as "sd" is no disk and
// "nvme0n" has no namespace.
bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](unsigned char c) { return std::isdigit(c) != 0; });
}
bool AllLetters(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](unsigned char c) { return c >= 'a' && c <= 'z'; });
}

// The rank of a device name in kDiskKinds, or nothing when it is no whole disk of those kinds.
std::optional<std::size_t> DiskKind(const std::string& name) {
  for (std::size_t kind = 0; kind < kDiskKinds.size(); ++kind) {
    const std::string prefix = kDiskKinds[kind];
    // The order of the kinds does not matter for matching, since no prefix in the list begins
    // another: "xvda" starts with "xvd" but not with "vd".
    if (name.rfind(prefix, 0) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    if (prefix == "nvme") {
      // nvme<controller>n<namespace>; the per-path nodes nvme0c0n1 are hidden doubles.
      const auto n = rest.find('n');
      // For nvme0n1 the rest is "0n1", split into "0" and "1". A partition such as nvme0n1p2 fails
      // because "1p2" is not all digits, and nvme0c0n1 fails on "0c0".
      if (n != std::string::npos && AllDigits(rest.substr(0, n)) && AllDigits(rest.substr(n + 1))) {
        return kind;
      }
    } else if (prefix == "mmcblk") {
      if (AllDigits(rest)) return kind;  // not mmcblk0boot0 or mmcblk0rpmb
    } else if (AllLetters(rest)) {
      // "sda" leaves "a" and passes; the partition "sda1" leaves "a1" and does not.
      return kind;
    }
  }
  return std::nullopt;
}

// Natural order: runs of digits compare by value, other runs by length, then by text.
bool NaturalLess(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const bool digitA = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
    const bool digitB = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
    // Where one name has a digit and the other does not, the digit sorts first. Past this line
    // both runs are of the same sort, so one flag serves for both.
    if (digitA != digitB) return digitA;
    std::size_t endA = i;
    std::size_t endB = j;
    while (endA < a.size() && (std::isdigit(static_cast<unsigned char>(a[endA])) != 0) == digitA) {
      ++endA;
    }
    while (endB < b.size() && (std::isdigit(static_cast<unsigned char>(b[endB])) != 0) == digitB) {
      ++endB;
    }
    std::string runA = a.substr(i, endA - i);
    std::string runB = b.substr(j, endB - j);
    if (digitA) {
      // Leading zeros go, but the last character stays: for "000" the search gives npos, the
      // minimum is 2, and "0" is left. "007" becomes "7".
      runA.erase(0, std::min(runA.find_first_not_of('0'), runA.size() - 1));
      runB.erase(0, std::min(runB.find_first_not_of('0'), runB.size() - 1));
    }
    // Without leading zeros a longer run of digits is the larger number, so 9 comes before 10 with
    // no conversion that could overflow. For letters the same test puts "sdz" before "sdaa", the
    // order in which the kernel hands out names.
    if (runA.size() != runB.size()) return runA.size() < runB.size();
    if (runA != runB) return runA < runB;
    i = endA;
    j = endB;
  }
  // All runs so far were equal, so the name with less left over comes first. Equal names give
  // false, as std::sort needs.
  return a.size() - i < b.size() - j;
}

// The sysfs folder of a block device under `sysRoot`, or nothing for anything else.
std::optional<std::string> SysfsFolder(const std::string& sysRoot, const std::string& path) {
  struct stat info {};
  // stat follows links, so a link to a device node is resolved too. An image file is no block
  // device and gets nothing, which callers use to tell the two apart.
  if (::stat(path.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) return std::nullopt;
  // st_rdev is the device the node stands for; st_dev would be the file system that holds the
  // node. For 8:16 the folder ends in /dev/block/8:16.
  return sysRoot + "/dev/block/" + std::to_string(major(info.st_rdev)) + ":" +
         std::to_string(minor(info.st_rdev));
}

std::string FileName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Opens and closes at once, to learn whether the path can be read right now: a drive may stay in
// the list after it is unplugged or when the user lacks permission.
bool CanOpen(const std::string& path) {
  if (path.empty()) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// UTF-8 to the 36 UTF-16 units of a GPT name; what does not fit is cut at a whole character.
std::array<char16_t, 36> ToUtf16Name(const std::string& text) {
  // The array starts as zeros, so a shorter name is padded with them. A name of all 36 units has
  // no final zero, and readers must stop at the array's end.
  std::array<char16_t, 36> name{};
  std::size_t out = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The top bits of the first byte give the sequence's length; 0 marks a byte that cannot start
    // one.
    const int length = lead < 0x80         ? 1
                       : (lead >> 5) == 6  ? 2
                       : (lead >> 4) == 14 ? 3
                       : (lead >> 3) == 30 ? 4
                                           : 0;
    // Stands in for a bad first byte or a sequence cut off by the end of the text. Only one byte
    // is then skipped, so reading resumes at the next one.
    char32_t code = 0xFFFD;
    if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) {
      i += 1;
    } else {
      // The mask keeps the first byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For E2
      // 82 AC the code goes 0x2, 0x82, 0x20AC.
      code = length == 1 ? lead : lead & (0x7F >> length);
      for (int k = 1; k < length; ++k) code = (code << 6) | (text[i + k] & 0x3F);
      i += static_cast<std::size_t>(length);
    }
    if (code >= 0x10000) {
      // A pair needs two free units. With one left the loop ends, so half a pair is never stored.
      if (out + 2 > name.size()) break;
      code -= 0x10000;
      // U+1F600 less 0x10000 is 0xF600, which gives the pair D83D DE00.
      name[out++] = static_cast<char16_t>(0xD800 + (code >> 10));
      name[out++] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      if (out + 1 > name.size()) break;
      name[out++] = static_cast<char16_t>(code);
    }
  }
  return name;
}

// The UTF-8 text of a GPT name, up to its first zero unit.
std::string FromUtf16Name(const std::array<char16_t, 36>& name) {
  std::string text;
  for (std::size_t i = 0; i < name.size() && name[i] != 0; ++i) {
    char32_t code = name[i];
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
        name[i + 1] < 0xE000) {
      // Takes the low half as well by advancing i. D83D DE00 gives 0x10000 + 0xF400 + 0x200, which
      // is U+1F600.
      code = 0x10000 + ((code - 0xD800) << 10) + (name[++i] - 0xDC00);
    } else if (code >= 0xD800 && code < 0xE000) {
      // A surrogate without its partner has no UTF-8 form, so it becomes the replacement
      // character.
      code = 0xFFFD;
    }
    if (code < 0x80) {
      text += static_cast<char>(code);
    } else if (code < 0x800) {
      text += static_cast<char>(0xC0 | (code >> 6));
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      text += static_cast<char>(0xE0 | (code >> 12));
      text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | (code >> 18));
      text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return text;
}

bool IsEmptyEntry(const PartitionEntry& entry) { return entry == PartitionEntry{}; }

// Applies the GPT member of `wanted` to a partition whose member is `current`.
FdiskResult ApplyGpt(FdiskTable& table, std::int32_t partNum, const GptPartitionData& current,
                     const GptPartitionData& wanted) {
  // A zero type marks an unused GPT entry, so asking for it means deletion, and the other wanted
  // fields are ignored.
  if (wanted.PartitionType.IsZero()) return table.Delete(partNum);
  FdiskResult result;
  if (wanted.PartitionType != current.PartitionType) {
    result = table.SetGptType(partNum, wanted.PartitionType);
  }
  // Each later step runs only while the result is still good, so the first failure is the one
  // returned. Unchanged fields are not set again.
  if (result.Ok() && wanted.PartitionId != current.PartitionId) {
    result = table.SetGptUniqueGuid(partNum, wanted.PartitionId);
  }
  if (result.Ok() && wanted.Attributes != current.Attributes) {
    result = table.SetGptAttributes(partNum, wanted.Attributes);
  }
  if (result.Ok() && wanted.Name != current.Name) {
    result = table.SetGptName(partNum, FromUtf16Name(wanted.Name));
  }
  return result;
}

// Carries the differences between the table and `wanted`, a layout read from
// it and changed, into the table: removed entries and changed types,
// identities, attributes and names. Anything else (moved or resized entries,
// containers, boot flags, another disk) is refused and nothing is changed.
FdiskResult ApplyLayout(FdiskTable& table, const DriveLayout& wanted) {
  const FdiskLabel label = table.Label();
  const DriveLayout current = LinuxDiskDevices::ToLayout(label);
  // Equal entry counts let the loop below pair entries by position. A style of 2, neither the
  // MBR's 0 nor the GPT's 1, is refused even when both sides have it.
  if (wanted.PartitionStyle != current.PartitionStyle || wanted.PartitionStyle == 2 ||
      wanted.Entries.size() != current.Entries.size() ||
      wanted.MbrSignature != current.MbrSignature || wanted.GptDiskId != current.GptDiskId) {
    return {"the layout does not belong to the table on " + table.Path()};
  }
  std::vector<std::int32_t> removals;
  struct Change {
    std::int32_t PartNum;
    const PartitionEntry* Current;
    const PartitionEntry* Wanted;
  };
  std::vector<Change> changes;
  // This pass only sorts the differences and touches nothing in the table, so a refusal at the
  // last entry still leaves the earlier ones unchanged.
  for (std::size_t i = 0; i < wanted.Entries.size(); ++i) {
    const PartitionEntry& have = current.Entries[i];
    const PartitionEntry& want = wanted.Entries[i];
    const std::int32_t partNum = label.Entries[i].PartNum;
    if (want == have) continue;
    // ToLayout gives containers the number 0, so this catches any difference in one, including its
    // removal.
    if (have.PartitionNumber == 0) return {"an extended partition is never changed"};
    // Must come before the comparison of places below: a blanked entry has offset and length zero
    // and would be refused as a move.
    if (IsEmptyEntry(want)) {
      removals.push_back(partNum);
      continue;
    }
    if (want.PartitionStyle != have.PartitionStyle || want.StartingOffset != have.StartingOffset ||
        want.PartitionLength != have.PartitionLength ||
        want.PartitionNumber != have.PartitionNumber ||
        want.Mbr.BootIndicator != have.Mbr.BootIndicator) {
      return {"the layout moves, resizes or renumbers partition " + std::to_string(partNum)};
    }
    changes.push_back({partNum, &have, &want});
  }
  for (const Change& change : changes) {
    FdiskResult result;
    if (change.Wanted->PartitionStyle == 1) {
      // Put off rather than deleted at once by ApplyGpt, so that all edits finish while the
      // partition numbers read from the label still hold.
      if (change.Wanted->Gpt.PartitionType.IsZero()) {
        removals.push_back(change.PartNum);
        continue;
      }
      result = ApplyGpt(table, change.PartNum, change.Current->Gpt, change.Wanted->Gpt);
    } else if (change.Wanted->Mbr.PartitionType == 0) {
      removals.push_back(change.PartNum);
      continue;
    } else if (change.Wanted->Mbr.PartitionType != change.Current->Mbr.PartitionType) {
      result = table.SetMbrType(change.PartNum, change.Wanted->Mbr.PartitionType);
    }
    if (!result.Ok()) return result;
  }
  // Highest first: removing a logical partition renumbers the ones after it.
  std::sort(removals.rbegin(), removals.rend());
  // Removing logical partitions 5 and 7 runs as 7, then 5. The other way round, deleting 5 would
  // turn 7 into 6, and the second call would miss its target.
  for (const std::int32_t partNum : removals) {
    if (FdiskResult result = table.Delete(partNum); !result.Ok()) return result;
  }
  return {};
}

}  // namespace

// DefaultDrives reads the parameter sysRoot, so Drives_ has to be initialised before sysRoot is
// moved into SysRoot_.
LinuxDiskDevices::LinuxDiskDevices(std::vector<ListedDrive> drives, std::string sysRoot)
    : Drives_(drives.empty() ? DefaultDrives(sysRoot) : std::move(drives)),
      SysRoot_(std::move(sysRoot)) {}

std::vector<std::string> LinuxDiskDevices::OrderDiskNames(std::vector<std::string> names) {
  names.erase(std::remove_if(names.begin(), names.end(),
                             [](const std::string& name) { return !DiskKind(name); }),
              names.end());
  // The filter above has removed each name without a kind, so the optionals can be read here
  // without a test.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::size_t kindA = *DiskKind(a);
    const std::size_t kindB = *DiskKind(b);
    if (kindA != kindB) return kindA < kindB;
    return NaturalLess(a, b);
  });
  return names;
}

std::vector<ListedDrive> LinuxDiskDevices::DefaultDrives(const std::string& sysRoot) {
  const std::string sysBlock = sysRoot + "/block";
  std::vector<std::string> names;
  // A folder that cannot be opened gives an empty list, not an error.
  if (DIR* folder = ::opendir(sysBlock.c_str())) {
    while (const dirent* item = ::readdir(folder)) {
      const std::string name = item->d_name;
      if (name == "." || name == "..") continue;
      // A missing attribute counts as not hidden. Likewise, only a definite true from the two
      // checks below drops a disk; one whose state is unknown stays in the list.
      if (sysfs::ReadAttribute(sysBlock + "/" + name + "/hidden").value_or("0") == "1") continue;
      // The firmware keeps its hibernation partition on fixed internal disks only.
      if (sysfs::RemovableMedia(sysRoot, name) == true) continue;
      if (sysfs::UsbAttached(sysRoot, name) == true) continue;
      names.push_back(name);
    }
    ::closedir(folder);
  }
  std::vector<ListedDrive> drives;
  // readdir promises no order, and drive numbers are positions in this list, so the names are
  // sorted before they become drives. Names of other kinds, such as loop0, drop out here.
  for (const std::string& name : OrderDiskNames(std::move(names))) {
    drives.push_back({"/dev/" + name, false});
  }
  return drives;
}

// Keeps the label's entries in their order and leaves none out: ApplyLayout takes the partition
// number for entry i from the label's entry i.
DriveLayout LinuxDiskDevices::ToLayout(const FdiskLabel& label) {
  DriveLayout layout;
  const auto sectorSize = static_cast<std::int64_t>(label.SectorSize);
  if (label.Kind == FdiskLabelKind::None) return layout;  // RAW: no entries
  const bool gpt = label.Kind == FdiskLabelKind::Gpt;
  layout.PartitionStyle = gpt ? 1 : 0;
  if (gpt) {
    layout.GptDiskId = label.DiskGuid;
    layout.GptStartingUsableOffset = static_cast<std::int64_t>(label.FirstUsableLba) * sectorSize;
    // The last usable sector is included, hence the + 1: sectors 2048 to 4095 of 512 bytes make
    // 2048 sectors, or 1048576 bytes.
    layout.GptUsableLength =
        static_cast<std::int64_t>(label.LastUsableLba - label.FirstUsableLba + 1) * sectorSize;
    layout.GptMaxPartitionCount = label.MaxEntries;
  } else {
    layout.MbrSignature = label.MbrId;
  }
  layout.Entries.reserve(label.Entries.size());
  for (const FdiskEntry& source : label.Entries) {
    PartitionEntry entry;
    entry.PartitionStyle = layout.PartitionStyle;
    entry.StartingOffset = static_cast<std::int64_t>(source.StartSector) * sectorSize;
    entry.PartitionLength = static_cast<std::int64_t>(source.SizeSectors) * sectorSize;
    // A container gets 0 because it is no partition of its own; its place in the list still leads
    // back to its real number.
    entry.PartitionNumber = source.IsContainer ? 0 : source.PartNum;
    if (gpt) {
      entry.Gpt.PartitionType = source.TypeGuid;
      entry.Gpt.PartitionId = source.UniqueGuid;
      entry.Gpt.Attributes = source.Attributes;
      entry.Gpt.Name = ToUtf16Name(source.Name);
    } else {
      entry.Mbr.PartitionType = source.MbrType;
      entry.Mbr.BootIndicator = source.Bootable;
      entry.Mbr.RecognizedPartition = source.TypeKnown && !source.IsContainer;
      // The field has 32 bits, so a start beyond them is held at the largest value and does not
      // wrap round to a small one.
      entry.Mbr.HiddenSectors =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(source.StartSector, UINT32_MAX));
    }
    layout.Entries.push_back(entry);
  }
  return layout;
}

// VolumeAt is the inverse: partition 3 of /dev/sda is "/dev/sda#3". This is a name for use within
// this class, not a file that can be opened.
std::string LinuxDiskDevices::VolumePath(const std::string& drivePath, std::int32_t partNum) {
  return drivePath + "#" + std::to_string(partNum);
}

// Compares the text exactly, so another spelling of or link to a listed drive is not found. The
// methods that open a path from a caller ask this first, which keeps them to the list.
std::optional<std::size_t> LinuxDiskDevices::DriveIndex(const std::string& path) const {
  if (path.empty()) return std::nullopt;
  for (std::size_t i = 0; i < Drives_.size(); ++i) {
    if (Drives_[i].Path == path) return i;
  }
  return std::nullopt;
}

std::optional<std::pair<std::size_t, std::int32_t>> LinuxDiskDevices::VolumeAt(
    const std::string& path) const {
  // The last '#' is taken because an image's own path may hold one: "a#b.img#2" is partition 2 of
  // "a#b.img".
  const auto hash = path.find_last_of('#');
  // The '#' and its digits may take 7 characters, so at most six digits reach std::stoi, which
  // would throw on a number too large for an int.
  if (hash == std::string::npos || !AllDigits(path.substr(hash + 1)) || path.size() - hash > 7) {
    return std::nullopt;
  }
  const std::optional<std::size_t> drive = DriveIndex(path.substr(0, hash));
  const int partNum = std::stoi(path.substr(hash + 1));
  if (!drive || partNum < 1) return std::nullopt;
  return std::make_pair(*drive, static_cast<std::int32_t>(partNum));
}

std::int32_t LinuxDiskDevices::MediaTypeOf(const ListedDrive& drive) const {
  // The list's own flag wins; sysfs is asked only without it. An image file, or a device with no
  // clear answer, counts as fixed.
  if (drive.Removable) return kMediaTypeRemovable;
  if (const std::optional<std::string> folder = SysfsFolder(SysRoot_, drive.Path)) {
    if (sysfs::RemovableMediaAt(*folder) == true) return kMediaTypeRemovable;
  }
  return kMediaTypeFixed;
}

std::string LinuxDiskDevices::DrivePath(std::int32_t driveNumber) {
  // An empty path means no such drive, and DriveIndex refuses an empty path in turn.
  if (driveNumber < 0 || static_cast<std::size_t>(driveNumber) >= Drives_.size()) return {};
  return Drives_[static_cast<std::size_t>(driveNumber)].Path;
}

std::string LinuxDiskDevices::LetterPath(char) { return {}; }

std::optional<DeviceNumber> LinuxDiskDevices::QueryDeviceNumber(const std::string& path) {
  // Whole drives are tried first, so a listed image whose name ends in "#2" is still a drive. A
  // drive reports partition 0.
  if (const std::optional<std::size_t> drive = DriveIndex(path)) {
    if (!CanOpen(path)) return std::nullopt;
    return DeviceNumber{kDeviceTypeDisk, static_cast<std::int32_t>(*drive), 0};
  }
  if (const auto volume = VolumeAt(path)) {
    // The drive is opened, as the volume path names no file. Whether the partition exists is not
    // checked here.
    if (!CanOpen(Drives_[volume->first].Path)) return std::nullopt;
    return DeviceNumber{kDeviceTypeDisk, static_cast<std::int32_t>(volume->first), volume->second};
  }
  return std::nullopt;
}

std::optional<DiskGeometry> LinuxDiskDevices::QueryGeometry(const std::string& path) {
  const std::optional<std::size_t> drive = DriveIndex(path);
  if (!drive) return std::nullopt;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  DiskGeometry geometry;
  geometry.MediaType = MediaTypeOf(Drives_[*drive]);
  // Stays for image files, which have no sector size of their own to report; a block device
  // replaces it below.
  geometry.BytesPerSector = 512;
  struct stat info {};
  bool known = ::fstat(fd, &info) == 0;
  if (known && S_ISBLK(info.st_mode)) {
    std::uint64_t size = 0;
    int sectorSize = 0;
    // fstat gives a size of 0 for a block device, so the driver is asked. If either call fails
    // there is no geometry at all, whereas a failed read-only query below just counts as writable.
    known = ::ioctl(fd, BLKGETSIZE64, &size) == 0 && ::ioctl(fd, BLKSSZGET, &sectorSize) == 0;
    geometry.DiskSize = static_cast<std::int64_t>(size);
    geometry.BytesPerSector = static_cast<std::uint32_t>(sectorSize);
    // The kernel's read-only flag (sysfs "ro"): set by losetup -r, a write-protect
    // switch, or blockdev --setro. A write would only be refused.
    int readOnly = 0;
    geometry.ReadOnly = ::ioctl(fd, BLKROGET, &readOnly) == 0 && readOnly != 0;
  } else if (known) {
    geometry.DiskSize = static_cast<std::int64_t>(info.st_size);
  }
  ::close(fd);
  if (!known) return std::nullopt;
  return geometry;
}

std::optional<DriveLayout> LinuxDiskDevices::QueryLayout(const std::string& path) {
  if (!DriveIndex(path)) return std::nullopt;
  const FdiskTable::Opened opened = FdiskTable::Open(path, FdiskTable::Access::ReadOnly);
  if (!opened.Table) return std::nullopt;
  DriveLayout layout = ToLayout(opened.Table->Label());
  // Taken from the same opened table as the layout, so the warning goes with the entries shown.
  layout.TableDamage = opened.Table->CopiesApart();
  return layout;
}

// The return value alone tells whether the table was written. LastWriteProblem_ may hold text
// after a success too, when the kernel did not take over each change.
bool LinuxDiskDevices::Finish(FdiskTable& table, const FdiskResult& edits) {
  if (!edits.Ok()) {
    LastWriteProblem_ = edits.Error;
    return false;
  }
  const FdiskWriteResult written = table.Write();
  // Assigned on success as well, so a message from an earlier write does not linger.
  LastWriteProblem_ = written.Error;
  if (written.Ok() && !written.KernelProblem.empty()) {
    LastWriteProblem_ = "the kernel could not be told of every changed partition of " +
                        table.Path() + ": " + written.KernelProblem;
  }
  return written.Ok();
}

DeviceWrite LinuxDiskDevices::WriteLayout(const std::string& path, const DriveLayout& layout) {
  if (!DriveIndex(path)) return DeviceWrite::NotOpened;
  FdiskTable::Opened opened = FdiskTable::Open(path, FdiskTable::Access::ReadWrite);
  if (!opened.Table) {
    LastWriteProblem_ = opened.Error;
    // NotOpened means the drive could not be had; Refused means it was opened but its table was
    // not usable or not written.
    return opened.CouldOpen ? DeviceWrite::Refused : DeviceWrite::NotOpened;
  }
  const bool written = Finish(*opened.Table, ApplyLayout(*opened.Table, layout));
  return written ? DeviceWrite::Written : DeviceWrite::Refused;
}

bool LinuxDiskDevices::WritePartitionInfo(const std::string& path,
                                          const PartitionInfoUpdate& update) {
  const auto volume = VolumeAt(path);
  if (!volume) return false;
  FdiskTable::Opened opened =
      FdiskTable::Open(Drives_[volume->first].Path, FdiskTable::Access::ReadWrite);
  if (!opened.Table) {
    LastWriteProblem_ = opened.Error;
    return false;
  }
  FdiskTable& table = *opened.Table;
  const std::int32_t partNum = volume->second;
  FdiskResult edits;
  // Any style other than 1 is handled as MBR. Errors found here are put into `edits` and not
  // returned at once, so that Finish records them as the problem.
  if (update.PartitionStyle == 1) {
    const FdiskEntry* entry = table.Label().Find(partNum);
    if (table.Label().Kind != FdiskLabelKind::Gpt || entry == nullptr) {
      edits = {path + " is not a GPT partition"};
    } else {
      // Built with the same conversion as ToLayout, so a name the caller read and passed back
      // unchanged compares equal and is not written again.
      GptPartitionData current;
      current.PartitionType = entry->TypeGuid;
      current.PartitionId = entry->UniqueGuid;
      current.Attributes = entry->Attributes;
      current.Name = ToUtf16Name(entry->Name);
      edits = ApplyGpt(table, partNum, current, update.Gpt);
    }
  } else if (update.MbrPartitionType == 0) {
    // The empty type: the kernel would still see an entry with a size, so the entry goes.
    edits = table.Label().Kind == FdiskLabelKind::Mbr ? table.Delete(partNum)
                                                      : FdiskResult{path + " is not on an MBR"};
  } else {
    edits = table.SetMbrType(partNum, update.MbrPartitionType);
  }
  return Finish(table, edits);
}

std::optional<DeviceDescriptor> LinuxDiskDevices::QueryDeviceDescriptor(const std::string& path) {
  if (!DriveIndex(path) || !CanOpen(path)) return std::nullopt;
  DeviceDescriptor descriptor;
  // A block device takes the first of model, card name and loop image that sysfs has, and its node
  // name failing those.
  const std::optional<std::string> folder = SysfsFolder(SysRoot_, path);
  if (!folder) {
    descriptor.ProductId = FileName(path);  // an image file
  } else if (auto model = sysfs::ReadAttribute(*folder + "/device/model")) {
    descriptor.ProductId = *model;  // blanks kept, as the device pads it
  } else if (auto name = sysfs::ReadAttribute(*folder + "/device/name")) {
    descriptor.ProductId = *name;  // MMC and SD cards
  } else if (auto backing = sysfs::ReadAttribute(*folder + "/loop/backing_file")) {
    descriptor.ProductId = FileName(*backing);  // a loop device shows its image
  } else {
    // virtio-blk and others give no model: the node's name is the one the user knows the disk
    // by, where the window's status line would otherwise end at "Disk N: ".
    descriptor.ProductId = FileName(path);
  }
  return descriptor;
}

std::uint32_t LinuxDiskDevices::LogicalDrives() { return 0; }

std::optional<std::vector<std::string>> LinuxDiskDevices::InterfacePaths(
    const Guid& interfaceClass) {
  std::vector<std::string> paths;
  // An interface class other than volumes gives an empty list, which says "none", not a failed
  // query.
  if (interfaceClass != kVolumeInterfaceClass) return paths;
  for (const ListedDrive& drive : Drives_) {
    const std::optional<FdiskLabel> label = FdiskTable::Read(drive.Path);
    // One drive without a readable label is skipped, so the others' partitions are still listed.
    if (!label) continue;
    for (const FdiskEntry& entry : label->Entries) {
      if (!entry.IsContainer) paths.push_back(VolumePath(drive.Path, entry.PartNum));
    }
  }
  return paths;
}

Guid LinuxDiskDevices::NewGuid() { return RandomGuid(); }

Guid LinuxDiskDevices::RandomGuid() {
  Guid guid;
  std::size_t filled = 0;
  while (filled < guid.Bytes.size()) {
    // getrandom may give fewer bytes than asked, so the loop goes on from `filled`. An interrupted
    // call is repeated; any other error leaves the remaining bytes to std::random_device.
    const ssize_t got = ::getrandom(guid.Bytes.data() + filled, guid.Bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    filled += static_cast<std::size_t>(got);
  }
  if (filled < guid.Bytes.size()) {
    std::random_device source;
    for (std::size_t i = filled; i < guid.Bytes.size(); ++i) {
      guid.Bytes[i] = static_cast<std::uint8_t>(source());
    }
  }
  // The GUID's third field is stored low byte first, so its top four bits, the version, sit in
  // byte 7 and not byte 6. 0xAB becomes 0x4B; in byte 8, 0xFF becomes 0xBF.
  guid.Bytes[7] = static_cast<std::uint8_t>((guid.Bytes[7] & 0x0F) | 0x40);  // version 4
  guid.Bytes[8] = static_cast<std::uint8_t>((guid.Bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return guid;
}

}  // namespace hibernest
