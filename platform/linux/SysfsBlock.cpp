/*
 * Answers questions about a block device from sysfs: its name, whether its media is removable and
 * whether it hangs off USB. An empty optional means unknown, which callers must keep apart from
 * false. BlockDeviceName yields the kind of name that the sysfs lookups expect.
 */
#include "platform/linux/SysfsBlock.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/linux/Descriptor.h"

namespace hibernest::sysfs {
namespace {

namespace fs = std::filesystem;

// "usb1", "usb2", ...: the root hub folders of the USB host controllers.
bool IsUsbRootHub(const std::string& name) {
  // The length check is needed because all_of is true for an empty range, so a bare "usb" would
  // pass.
  return name.size() > 3 && name.rfind("usb", 0) == 0 &&
         std::all_of(name.begin() + 3, name.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace

std::optional<std::string> ReadAttribute(const std::string& path) {
  std::optional<std::string> read = ReadWholeFile(path);
  if (!read) return std::nullopt;
  std::string text = std::move(*read);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::optional<std::string> BlockDeviceName(const std::string& devicePath) {
  std::error_code error;
  // Links such as /dev/disk/by-id/... name the node they lead to.
  const fs::path resolved = fs::weakly_canonical(devicePath, error);
  if (error || resolved.parent_path() != "/dev") return std::nullopt;
  const std::string name = resolved.filename().string();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

std::optional<bool> RemovableMediaAt(const std::string& blockFolder) {
  const std::optional<std::string> value = ReadAttribute(blockFolder + "/removable");
  // The SD test has to come before the "0" test, since such a card reports 0. An unreadable
  // attribute equals neither string.
  if (value == "1" || ReadAttribute(blockFolder + "/device/type") == "SD") return true;
  if (value == "0") return false;
  return std::nullopt;
}

std::optional<bool> RemovableMedia(const std::string& sysRoot, const std::string& name) {
  return RemovableMediaAt(sysRoot + "/block/" + name);
}

std::optional<bool> UsbAttached(const std::string& sysRoot, const std::string& name) {
  std::error_code error;
  const fs::path device = fs::canonical(fs::path(sysRoot) / "block" / name / "device", error);
  if (error) return std::nullopt;
  // Only the folders below the sysfs root count: a root of tests may lie anywhere.
  const fs::path root = fs::canonical(sysRoot, error);
  if (error) return std::nullopt;
  // For /sys/devices/pci0000:00/usb2/2-1 with root /sys the parts are devices, pci0000:00, usb2
  // and 2-1, and usb2 matches. Both paths are canonical, so a link cannot hide a part.
  for (const fs::path& part : device.lexically_relative(root)) {
    if (IsUsbRootHub(part.string())) return true;
  }
  return false;
}

}  // namespace hibernest::sysfs
