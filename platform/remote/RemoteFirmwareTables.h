#pragma once

#include "platform/FirmwareTables.h"
#include "platform/remote/HelperClient.h"

namespace hibernest {

// The firmware's tables, which only root may read, through the privileged helper.
class RemoteFirmwareTables final : public FirmwareTables {
 public:
  explicit RemoteFirmwareTables(HelperClient& helper) : Helper_(helper) {}

  SmbiosTableRead ReadSmbiosTable() override;

 private:
  HelperClient& Helper_;
};

}  // namespace hibernest
