#pragma once

#include "platform/DriveKinds.h"

namespace hibernest {

// The seek-penalty property of a drive (\\.\PhysicalDriveN): a drive without
// a seek penalty is a solid-state drive. A drive that does not answer is Unknown.
class WindowsDriveKinds final : public DriveKinds {
 public:
  StorageKind KindOf(const std::string& drivePath) override;
};

}  // namespace hibernest
