// Tasks from workers run on the dispatcher's thread in order, Detach releases and drops them, and
// an error in one is shown while the rest run; proved with real threads and messages under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "view/win32/Win32Dispatcher.h"

namespace hibernest {
namespace {

// Runs this thread's message loop until `done` or five seconds have passed.
template <typename Done>
bool LoopUntil(Done done) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done() && std::chrono::steady_clock::now() < giveUp) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return done();
}

TEST(Win32DispatcherTest, WorkerTasksRunOnTheWindowThreadInOrder) {
  Win32Dispatcher dispatcher;
  const auto loopThread = std::this_thread::get_id();
  std::vector<int> order;
  std::atomic<bool> allOnLoop{true};
  std::atomic<bool> synchronized{false};
  const auto task = [&](int n) {
    return [&, n] {
      allOnLoop = allOnLoop && std::this_thread::get_id() == loopThread;
      order.push_back(n);
    };
  };
  std::thread worker([&] {
    dispatcher.Post(task(1));
    dispatcher.Post(task(2));
    synchronized = dispatcher.Synchronize(task(3));
    dispatcher.Post(task(4));
  });
  EXPECT_TRUE(LoopUntil([&] { return order.size() == 4; }));
  worker.join();
  EXPECT_TRUE(synchronized);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_TRUE(allOnLoop);
}

TEST(Win32DispatcherTest, DetachReleasesAWaitingWorkerAndDropsQueuedTasks) {
  Win32Dispatcher dispatcher;
  std::atomic<int> result{-1};
  bool ran = false;
  dispatcher.Post([&] { ran = true; });
  std::thread worker([&] { result = dispatcher.Synchronize([&] { ran = true; }) ? 1 : 0; });
  // No message is worked off here, so the hand-over waits until it is detached.
  while (dispatcher.Queued() < 2) std::this_thread::yield();
  dispatcher.Detach();
  worker.join();
  EXPECT_EQ(result, 0);
  dispatcher.Post([&] { ran = true; });
  LoopUntil([] { return false; });
  EXPECT_FALSE(ran);
  EXPECT_FALSE(dispatcher.Synchronize([&] { ran = true; }));
}

TEST(Win32DispatcherTest, AnErrorInATaskIsShownAndTheTasksBehindItStillRun) {
  Win32Dispatcher dispatcher;
  std::vector<std::string> errors;
  dispatcher.OnError = [&](const std::string& message) { errors.push_back(message); };
  bool ran = false;
  dispatcher.Post([] { throw std::runtime_error("table gone"); });
  dispatcher.Post([&] { ran = true; });
  EXPECT_TRUE(LoopUntil([&] { return ran; }));
  EXPECT_EQ(errors, std::vector<std::string>{"table gone"});
}

}  // namespace
}  // namespace hibernest
