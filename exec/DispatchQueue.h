#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/Dispatcher.h"

namespace hibernest {

// The part of a dispatcher that every user interface shares: a queue that the
// user-interface thread works off, hand-overs that wait for it, and the detach
// that releases them when the window closes. The user interface gives `wake`,
// which any thread may call to have the user-interface thread call RunPending
// soon; a plain loop calls WaitForWork and RunPending instead.
//
// Closing the window while a worker waits in Synchronize cannot deadlock: the
// user-interface thread never waits for a worker, and Detach releases every
// waiting hand-over at once. A detached worker runs on by itself and touches
// nothing of the window again.
class DispatchQueue : public Dispatcher {
 public:
  explicit DispatchQueue(std::function<void()> wake = {});
  ~DispatchQueue() override;

  bool Synchronize(const std::function<void()>& task) override;
  void Post(std::function<void()> task) override;
  void Detach() override;

  // User-interface thread: runs the tasks queued when the call began, in order;
  // how many ran.
  std::size_t RunPending();
  // User-interface thread of a plain loop: waits until a task is queued, the
  // queue is detached or `timeout` has passed; true when a task is queued.
  bool WaitForWork(std::chrono::milliseconds timeout);

  bool Detached() const;
  // Tasks handed over and not yet run.
  std::size_t Queued() const;

 private:
  // A Synchronize call waiting on its caller's stack.
  struct Handover {
    const std::function<void()>* Task;
    bool Done = false;
  };
  struct Item {
    std::function<void()> Posted;  // set for Post
    Handover* Waiting = nullptr;   // set for Synchronize
  };

  void Wake();

  std::function<void()> Wake_;
  mutable std::mutex Lock_;
  std::condition_variable Changed_;
  std::deque<Item> Items_;
  const Handover* Running_ = nullptr;
  bool Detached_ = false;
};

}  // namespace hibernest
