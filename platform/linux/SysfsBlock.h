#pragma once

#include <optional>
#include <string>

namespace hibernest::sysfs {

// A sysfs attribute without its closing line break; nothing when it cannot be read.
std::optional<std::string> ReadAttribute(const std::string& path);

// The name of the whole-disk block device that a /dev path leads to ("sda" for /dev/sda or
// a link to it); nothing for anything that is not a device node name under /dev.
std::optional<std::string> BlockDeviceName(const std::string& devicePath);

// Whether the block device of a sysfs folder holds removable media: its removable file says
// so, or it is an SD card (which reports 0 there). Nothing when the file cannot be read.
std::optional<bool> RemovableMediaAt(const std::string& blockFolder);
// The same for /sys/block/NAME.
std::optional<bool> RemovableMedia(const std::string& sysRoot, const std::string& name);

// Whether /sys/block/NAME sits behind a USB port: its device folder lies under a usbN
// folder of /sys/devices. Nothing for a device without a device folder (loop, ram, md:
// no bus at all) and for a name that sysfs does not know.
std::optional<bool> UsbAttached(const std::string& sysRoot, const std::string& name);

}  // namespace hibernest::sysfs
