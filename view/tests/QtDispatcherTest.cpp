// Work handed over from a worker thread runs on the Qt event loop's thread, in
// order, and a detached dispatcher releases a waiting worker. Proved with real
// threads and the offscreen event loop of the test.
#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <thread>
#include <vector>

#include "view/QtDispatcher.h"

namespace hibernest {
namespace {

TEST(QtDispatcherTest, WorkerTasksRunOnTheEventLoopThreadInOrder) {
  QtDispatcher dispatcher;
  const auto loopThread = std::this_thread::get_id();
  std::vector<int> order;
  std::atomic<bool> allOnLoop{true};
  std::atomic<bool> synchronized{false};
  std::thread worker([&] {
    dispatcher.Post([&] {
      allOnLoop = allOnLoop && std::this_thread::get_id() == loopThread;
      order.push_back(1);
    });
    synchronized = dispatcher.Synchronize([&] {
      allOnLoop = allOnLoop && std::this_thread::get_id() == loopThread;
      order.push_back(2);
    });
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return synchronized.load(); }, 5000));
  worker.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_TRUE(allOnLoop);
}

TEST(QtDispatcherTest, DetachReleasesAWaitingWorker) {
  QtDispatcher dispatcher;
  std::atomic<int> result{-1};
  bool ran = false;
  std::thread worker([&] { result = dispatcher.Synchronize([&] { ran = true; }) ? 1 : 0; });
  // The loop does not run here, so the hand-over waits until it is detached.
  while (dispatcher.Queued() == 0) std::this_thread::yield();
  dispatcher.Detach();
  worker.join();
  EXPECT_EQ(result, 0);
  QTest::qWait(10);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace hibernest
