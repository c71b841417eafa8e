// Hand-overs run on the user-interface thread in order, and detaching releases
// a worker that waits for one. Proved with a worker thread and a plain loop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/fake/LoopDispatcher.h"

namespace hibernest {
namespace {

using namespace std::chrono_literals;

TEST(DispatchQueue, RunsPostsAndHandOversOnTheLoopThreadInOrder) {
  LoopDispatcher loop;
  std::vector<int> order;
  std::thread::id ranOn;
  std::atomic<bool> handedOver = false;
  std::thread worker([&] {
    loop.Post([&] { order.push_back(1); });
    handedOver = loop.Synchronize([&] {
      order.push_back(2);
      ranOn = std::this_thread::get_id();
    });
    loop.Post([&] { order.push_back(3); });
  });
  EXPECT_TRUE(loop.RunUntil([&] { return order.size() == 3; }));
  worker.join();
  EXPECT_TRUE(handedOver);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(DispatchQueue, DetachReleasesAWaitingHandOverAndDropsTheRest) {
  LoopDispatcher loop;
  auto posted = std::make_shared<int>(0);
  std::weak_ptr<int> postedAlive = posted;
  loop.Post([posted] { ++*posted; });
  posted.reset();

  std::atomic<bool> ran = false;
  std::atomic<int> result = -1;
  std::thread worker([&] { result = loop.Synchronize([&] { ran = true; }); });
  while (loop.Queued() < 2) std::this_thread::sleep_for(1ms);

  // The loop is not running: the worker waits, as it would while the window closes.
  loop.Detach();
  worker.join();
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(postedAlive.expired()) << "a queued task is dropped, not kept";

  EXPECT_FALSE(loop.Synchronize([&] { ran = true; }));
  auto late = std::make_shared<int>(0);
  std::weak_ptr<int> lateAlive = late;
  loop.Post([late] { ++*late; });
  late.reset();
  EXPECT_TRUE(lateAlive.expired());
  EXPECT_EQ(loop.RunPending(), 0u);
  EXPECT_FALSE(ran);
}

TEST(DispatchQueue, WakeIsCalledForEveryTask) {
  std::atomic<int> wakes = 0;
  DispatchQueue queue([&] { ++wakes; });
  std::thread worker([&] { queue.Synchronize([] {}); });
  while (wakes < 1) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(queue.RunPending(), 1u);
  worker.join();
  queue.Post([] {});
  EXPECT_EQ(wakes, 2);
}

}  // namespace
}  // namespace hibernest
