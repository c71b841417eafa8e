#pragma once

#include "platform/RapidStartWakeup.h"
#include "platform/remote/HelperClient.h"

namespace hibernest {

// The wake-up settings, which only root may read and change, through the privileged helper.
class RemoteRapidStartWakeup final : public RapidStartWakeup {
 public:
  explicit RemoteRapidStartWakeup(HelperClient& helper) : Helper_(helper) {}

  WakeupState Read() override { return Apply({}); }
  WakeupState Apply(const WakeupChange& change) override;

 private:
  HelperClient& Helper_;
};

}  // namespace hibernest
