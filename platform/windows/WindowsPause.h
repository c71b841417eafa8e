#pragma once

#include "platform/Pause.h"

namespace hibernest {

// Really waits: the calling thread sleeps for the whole time.
class WindowsPause final : public Pause {
 public:
  void SleepMs(std::int32_t milliseconds) override;
};

}  // namespace hibernest
