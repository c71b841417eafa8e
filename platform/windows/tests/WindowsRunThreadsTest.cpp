// A run whose thread is slow to exit does not take the next run's thread with it: every run ends;
// and a run's end is told only once its thread is gone, so a program may end right after it.
// Proved by holding each ending thread in a thread-exit callback.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "exec/ExecuteProgram.h"
#include "platform/fake/FakeChildProcesses.h"
#include "platform/fake/LoopDispatcher.h"

namespace hibernest {
namespace {

using namespace std::chrono_literals;

std::atomic<DWORD> threadExitDelayMs{0};
std::atomic<int> threadsHeld{0};  // threads that have left the hold below

// Runs when a thread exits, before the threads library's own exit callback: a
// thread held here has ended its work and reported it, but is not gone yet.
void NTAPI HoldExitingThread(PVOID, DWORD reason, PVOID) {
  if (reason != DLL_THREAD_DETACH) return;
  Sleep(threadExitDelayMs.load());
  ++threadsHeld;
}

}  // namespace
}  // namespace hibernest

// The loader calls the callbacks of the .CRT$XL* sections in name order; the
// threads library's is in .CRT$XLF.
extern "C" {
__attribute__((section(".CRT$XLE"), used)) PIMAGE_TLS_CALLBACK hibernestHoldExitingThread =
    hibernest::HoldExitingThread;
}

namespace hibernest {
namespace {

TEST(WindowsRunThreads, EachRunStartedWhileTheLastThreadIsStillExitingEnds) {
  constexpr int kRuns = 300;
  auto loop = std::make_shared<LoopDispatcher>();
  auto children = std::make_shared<FakeChildProcesses>();
  int ends = 0;
  threadExitDelayMs = 20;
  // The fault needs a run's thread to end its work before Start has detached
  // it: on one processor, with the test's thread at idle priority, the new
  // thread mostly runs first.
  DWORD_PTR processMask = 0, systemMask = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask));
  SetProcessAffinityMask(GetCurrentProcess(), processMask & (~processMask + 1));
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);
  for (int run = 0; run < kRuns; ++run) {
    std::uint32_t exitCode = 0xDEADBEEF;
    auto runner = TExecuteProgram::Create(true, nullptr, &exitCode, children, loop);
    runner->OnTerminate = [&ends](TExecuteProgram&) { ++ends; };
    runner->Start();
    runner.reset();
    // The next run starts at once after this one's end, while its thread is held.
    EXPECT_TRUE(loop->RunUntil([&] { return ends == run + 1; }, 5s)) << "run " << run;
    if (ends != run + 1) break;
    EXPECT_EQ(exitCode, 0u);
  }
  threadExitDelayMs = 0;
  SetProcessAffinityMask(GetCurrentProcess(), processMask);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
  EXPECT_EQ(ends, kRuns);
}

// A program that ends right after a run's end must not stop the run's thread in the middle of
// its exit: Windows stops it wherever it is, perhaps holding a lock that the exit then waits for
// (under Wine the stuck program was killed after its test had passed).
TEST(WindowsRunThreads, ARunsEndIsToldOnceItsThreadIsGone) {
  auto loop = std::make_shared<LoopDispatcher>();
  std::uint32_t exitCode = 0xDEADBEEF;
  auto runner = TExecuteProgram::Create(true, nullptr, &exitCode,
                                        std::make_shared<FakeChildProcesses>(), loop);
  threadExitDelayMs = 200;
  const int heldBefore = threadsHeld;
  int heldAtTheEnd = -1;
  runner->OnTerminate = [&](TExecuteProgram&) { heldAtTheEnd = threadsHeld; };
  runner->Start();
  runner.reset();
  EXPECT_TRUE(loop->RunUntil([&] { return heldAtTheEnd >= 0; }, 5s));
  threadExitDelayMs = 0;
  EXPECT_EQ(exitCode, 0u);
  EXPECT_GT(heldAtTheEnd, heldBefore) << "the end was told while the run's thread still exited";
}

}  // namespace
}  // namespace hibernest
