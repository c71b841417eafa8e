#pragma once

#include <memory>

#include "exec/DispatchQueue.h"

class QObject;

namespace hibernest {

// The dispatcher of the Qt window: a hand-over wakes the Qt event loop, which
// then works the queue off on the user-interface thread, also while a modal
// box runs its own loop. Make it on the user-interface thread.
class QtDispatcher final : public DispatchQueue {
 public:
  QtDispatcher();
  ~QtDispatcher() override;

 private:
  // Lives on the user-interface thread; the calls posted to it run there.
  std::unique_ptr<QObject> Receiver_;
};

}  // namespace hibernest
