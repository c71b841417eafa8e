#pragma once

#include <cstddef>
#include <span>

#include "platform/DriveKinds.h"

namespace hibernest {

// The seek-penalty property of a drive (\\.\PhysicalDriveN): a drive without
// a seek penalty is a solid-state drive. A drive that does not answer is Unknown.
class WindowsDriveKinds final : public DriveKinds {
 public:
  StorageKind KindOf(const std::string& drivePath) override;

  // The kind that a drive's answer to the seek-penalty property request (a
  // DEVICE_SEEK_PENALTY_DESCRIPTOR) gives; `answer` holds the bytes the drive
  // wrote, none when the request failed. An answer too short to be a whole
  // descriptor is Unknown.
  static StorageKind KindFromSeekPenalty(std::span<const std::byte> answer);
};

}  // namespace hibernest
