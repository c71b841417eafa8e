#pragma once

#include <string>
#include <vector>

namespace hibernest {

// One drive named on the command line: an image file or a block device.
struct ListedDrive {
  std::string Path;
  bool Removable = false;  // reports removable media, so the inventory leaves it out

  friend bool operator==(const ListedDrive&, const ListedDrive&) = default;
};

// The drive options of a command line and everything else in it.
struct DriveOptions {
  std::vector<ListedDrive> Drives;     // in the order given; empty: the machine's own disks
  std::vector<std::string> Remaining;  // every other argument, in its order
  std::string Error;                   // empty when the options were understood

  bool Ok() const { return Error.empty(); }

  // Takes "--disk PATH" and "--removable-disk PATH" (also written "--disk=PATH")
  // out of the arguments; drive N is the N-th drive named. After "--" nothing
  // more is taken. An option without its path, and a path named twice, are errors.
  static DriveOptions Parse(const std::vector<std::string>& arguments);
};

}  // namespace hibernest
