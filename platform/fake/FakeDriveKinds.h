#pragma once

#include <map>
#include <string>

#include "platform/DriveKinds.h"

namespace hibernest {

// Kinds chosen by the test per drive path; Unknown for every other path.
class FakeDriveKinds final : public DriveKinds {
 public:
  StorageKind KindOf(const std::string& drivePath) override {
    const auto found = Kinds.find(drivePath);
    return found == Kinds.end() ? StorageKind::Unknown : found->second;
  }

  std::map<std::string, StorageKind> Kinds;
};

}  // namespace hibernest
