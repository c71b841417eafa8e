#pragma once

#include "platform/RapidStartWakeup.h"

namespace hibernest {

// On Windows the Rapid Start device's wake-up settings are the vendor's software's to keep:
// Hibernest reads and changes nothing of them there.
class WindowsRapidStartWakeup final : public RapidStartWakeup {
 public:
  static constexpr const char* kWhy =
      "on Windows the Rapid Start settings (the timer and the low-battery wake-up) belong to the "
      "vendor's own Rapid Start software; change them there";

  WakeupState Read() override { return {std::nullopt, WakeupProblem::Unsupported, kWhy}; }
  WakeupState Apply(const WakeupChange& /*change*/) override { return Read(); }
};

}  // namespace hibernest
