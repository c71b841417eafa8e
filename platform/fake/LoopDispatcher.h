#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

#include "exec/DispatchQueue.h"

namespace hibernest {

// The user-interface thread of a test: a plain loop on the test's own thread.
class LoopDispatcher final : public DispatchQueue {
 public:
  // Runs handed-over tasks until `done` holds or `limit` has passed; whether `done` holds.
  bool RunUntil(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      RunPending();
      if (done()) return true;
      const auto now = std::chrono::steady_clock::now();
      if (now >= end) return false;
      WaitForWork(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(end - now),
                           std::chrono::milliseconds(10)));
    }
  }
};

}  // namespace hibernest
