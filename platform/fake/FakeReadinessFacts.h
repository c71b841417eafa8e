#pragma once

#include <map>
#include <string>

#include "platform/ReadinessFacts.h"

namespace hibernest {

// The device and the attachments chosen by the test; all unknown for every other path.
class FakeReadinessFacts final : public ReadinessFacts {
 public:
  FirmwareDevice RapidStartDevice() override { return Device; }
  DriveAttachment AttachmentOf(const std::string& drivePath) override {
    const auto found = Attachments.find(drivePath);
    return found == Attachments.end() ? DriveAttachment{} : found->second;
  }

  FirmwareDevice Device;
  std::map<std::string, DriveAttachment> Attachments;
};

}  // namespace hibernest
