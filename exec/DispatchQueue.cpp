/*
 * Passes tasks from any thread to the one that calls RunPending. One lock guards the queue, the
 * detached flag and the mark of the running hand-over; one condition variable serves both waiting
 * callers and a waiting loop, hence notify_all. Tasks and the wake function run without the lock,
 * so they may call back into the queue.
 */
#include "exec/DispatchQueue.h"

#include <utility>

namespace hibernest {

DispatchQueue::DispatchQueue(std::function<void()> wake) : Wake_(std::move(wake)) {}

DispatchQueue::~DispatchQueue() = default;

void DispatchQueue::Wake() {
  Changed_.notify_all();
  if (Wake_) Wake_();
}

bool DispatchQueue::Synchronize(const std::function<void()>& task) {
  // The queue holds only a pointer to this local, so the call may not return while the task can
  // still run.
  Handover handover{&task};
  {
    std::unique_lock lock(Lock_);
    if (Detached_) return false;
    Items_.push_back(Item{{}, &handover});
  }
  Wake();
  std::unique_lock lock(Lock_);
  // A task that has begun is waited for even across a detach: it uses the caller's data.
  Changed_.wait(lock, [&] { return handover.Done || (Detached_ && Running_ != &handover); });
  return handover.Done;
}

void DispatchQueue::Post(std::function<void()> task) {
  {
    std::lock_guard lock(Lock_);
    if (Detached_) return;  // the task is dropped when this call returns, outside the lock
    Items_.push_back(Item{std::move(task), nullptr});
  }
  Wake();
}

void DispatchQueue::Detach() {
  std::deque<Item> dropped;
  {
    std::lock_guard lock(Lock_);
    Detached_ = true;
    dropped.swap(Items_);
  }
  Changed_.notify_all();
  // `dropped` goes here: posted tasks are destroyed without the lock held.
}

std::size_t DispatchQueue::RunPending() {
  // Counted once, so a task that posts another cannot keep this loop going.
  std::size_t left = Queued();
  std::size_t ran = 0;
  for (; left > 0; --left) {
    Item item;
    {
      std::lock_guard lock(Lock_);
      if (Detached_ || Items_.empty()) break;
      item = std::move(Items_.front());
      Items_.pop_front();
      // Set under the same lock as the removal; otherwise a detach in between would release the
      // caller just before its task ran.
      Running_ = item.Waiting;
    }
    if (item.Waiting == nullptr) {
      item.Posted();
    } else {
      // A destructor does this so that a throwing task still releases its caller.
      struct Release {
        DispatchQueue& queue;
        Handover& handover;
        ~Release() {
          {
            std::lock_guard lock(queue.Lock_);
            handover.Done = true;
            queue.Running_ = nullptr;
          }
          queue.Changed_.notify_all();
        }
      } release{*this, *item.Waiting};
      (*item.Waiting->Task)();
    }
    ++ran;
  }
  return ran;
}

bool DispatchQueue::WaitForWork(std::chrono::milliseconds timeout) {
  std::unique_lock lock(Lock_);
  Changed_.wait_for(lock, timeout, [&] { return Detached_ || !Items_.empty(); });
  return !Detached_ && !Items_.empty();
}

bool DispatchQueue::Detached() const {
  std::lock_guard lock(Lock_);
  return Detached_;
}

std::size_t DispatchQueue::Queued() const {
  std::lock_guard lock(Lock_);
  return Items_.size();
}

}  // namespace hibernest
