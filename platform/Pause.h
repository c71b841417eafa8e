#pragma once

#include <cstdint>

namespace hibernest {

// A blocking wait of the calling thread.
class Pause {
 public:
  virtual ~Pause() = default;
  virtual void SleepMs(std::int32_t milliseconds) = 0;
};

}  // namespace hibernest
