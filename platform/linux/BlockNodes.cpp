/*
 * Finds a partition's /dev node by going from the disk's device number to its sysfs folder and
 * matching the entries there, with small helpers for reading sysfs text and listing folders.
 */
#include "platform/linux/BlockNodes.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <utility>

#include "platform/linux/Descriptor.h"

namespace hibernest {

std::optional<std::string> ReadSysText(const std::string& path) {
  std::optional<std::string> read = ReadWholeFile(path);
  if (!read) return std::nullopt;
  std::string text = std::move(*read);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  // A folder that cannot be opened gives an empty list, the same as an empty one.
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* item = ::readdir(dir)) {
      const std::string name = item->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  return names;
}

std::string DevNumber(dev_t device) {
  return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

std::string PartitionNode(const std::string& diskPath, std::int32_t partNum) {
  struct stat info {};
  if (::stat(diskPath.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) return {};
  const std::string folder = "/sys/dev/block/" + DevNumber(info.st_rdev);
  for (const std::string& name : FolderEntries(folder)) {
    // Entries without a readable "partition" file compare as "" and are skipped; for partition 5
    // the file's "5\n" is trimmed to "5" and matches.
    if (ReadSysText(folder + "/" + name + "/partition").value_or("") != std::to_string(partNum)) {
      continue;
    }
    const std::string number = ReadSysText(folder + "/" + name + "/dev").value_or("");
    const std::string node = "/dev/" + name;
    struct stat nodeInfo {};
    // The name alone is not enough: the node must be a block device with the number sysfs gives,
    // or a stale or foreign node under /dev could be returned for another device.
    if (::stat(node.c_str(), &nodeInfo) == 0 && S_ISBLK(nodeInfo.st_mode) &&
        DevNumber(nodeInfo.st_rdev) == number) {
      return node;
    }
  }
  return {};
}

}  // namespace hibernest
