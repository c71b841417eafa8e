// One instance at a time: the named mutex is seen across two real processes, and the uninstall
// signal reaches a running instance's application window; proved with the probe program under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "app/ProgramEntry.h"
#include "platform/windows/WindowsInstanceRegistry.h"
#include "platform/windows/tests/ProbeProcess.h"

namespace hibernest {
namespace {

// A mutex name of this test process alone, so parallel runs do not meet.
std::string UniqueName(const char* what) {
  return std::string("hibernest-test-") + what + "-" + std::to_string(GetCurrentProcessId()) +
         ".exe";
}

TEST(WindowsInstanceRegistry, AHeldNameIsSeenByAnotherProcessAndFreedWithIt) {
  const std::string name = UniqueName("held");
  {
    ProbeProcess before({"held", name});
    ASSERT_TRUE(before.Started()) << before.Failure();
    EXPECT_EQ(before.ReadLine(), "free");
    before.WaitForExit();
  }
  {
    WindowsInstanceRegistry registry;
    ASSERT_TRUE(registry.Hold(name));
    ProbeProcess during({"held", name});
    EXPECT_EQ(during.ReadLine(), "held");
    during.WaitForExit();
  }
  // The holder is gone with its registry: the name is free again.
  ProbeProcess after({"held", name});
  EXPECT_EQ(after.ReadLine(), "free");
  after.WaitForExit();
}

TEST(WindowsInstanceRegistry, ASecondHolderIsRefusedWhileTheFirstRuns) {
  const std::string name = UniqueName("second");
  const std::wstring release = std::wstring(name.begin(), name.end()) + L"-release";
  HANDLE releaseEvent = CreateEventW(nullptr, TRUE, FALSE, release.c_str());
  ProbeProcess holder({"hold", name});
  ASSERT_TRUE(holder.Started()) << holder.Failure();
  ASSERT_EQ(holder.ReadLine(), "holding");
  WindowsInstanceRegistry registry;
  EXPECT_TRUE(registry.IsHeld(name));
  EXPECT_FALSE(registry.Hold(name));
  SetEvent(releaseEvent);
  EXPECT_EQ(holder.WaitForExit(), 0u);
  CloseHandle(releaseEvent);
  EXPECT_FALSE(registry.IsHeld(name));
  EXPECT_TRUE(registry.Hold(name));
}

TEST(WindowsInstanceRegistry, UninstallSignalReachesTheApplicationWindow) {
  const std::string title = "Hibernest test " + std::to_string(GetCurrentProcessId());
  ProbeProcess instance({"window", title});
  ASSERT_TRUE(instance.Started()) << instance.Failure();
  ASSERT_EQ(instance.ReadLine(), "ready");
  WindowsInstanceRegistry registry(title);
  EXPECT_TRUE(registry.PostSignal("hibernest.exe", kUninstallMessage));
  EXPECT_EQ(instance.WaitForExit(), 0u);  // 0: message 33182 arrived with both parameters 0
}

TEST(WindowsInstanceRegistry, UninstallSignalWithoutAWindowIsNotSent) {
  WindowsInstanceRegistry registry("Hibernest no such window " +
                                   std::to_string(GetCurrentProcessId()));
  EXPECT_FALSE(registry.PostSignal("hibernest.exe", kUninstallMessage));
}

}  // namespace
}  // namespace hibernest
