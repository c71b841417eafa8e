#pragma once

#include <string>

namespace hibernest {

// What stores a drive's data.
enum class StorageKind { Unknown, SolidState, Rotating };

// What the system knows about the medium of a drive beyond its partition table.
class DriveKinds {
 public:
  virtual ~DriveKinds() = default;

  // The medium behind a drive path of the disk port; Unknown when the system does not say
  // (an image file, a path that opens nothing).
  virtual StorageKind KindOf(const std::string& drivePath) = 0;
};

}  // namespace hibernest
