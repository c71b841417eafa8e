#pragma once

#include <functional>

namespace hibernest {

// The way from a worker thread to the user-interface thread. Tasks run on the
// user-interface thread one at a time, in the order they were handed over.
class Dispatcher {
 public:
  virtual ~Dispatcher() = default;

  // Worker threads only: runs `task` on the user-interface thread and returns
  // true once it has run; returns false without running it when the dispatcher
  // is detached, also while the call is waiting.
  virtual bool Synchronize(const std::function<void()>& task) = 0;
  // Any thread: has `task` run on the user-interface thread later and returns
  // at once; a task not yet run when the dispatcher is detached is dropped.
  virtual void Post(std::function<void()> task) = 0;
  // User-interface thread, when the window closes: no task runs any more,
  // waiting and later Synchronize calls return false at once, queued and later
  // posted tasks are dropped. Never waits for a worker.
  virtual void Detach() = 0;
};

}  // namespace hibernest
