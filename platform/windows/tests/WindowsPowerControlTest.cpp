// The restart request carries its message in the ANSI code page and its delay, and a refusal comes
// back with the system's reason; proved through the replaceable call, so nothing is restarted.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/windows/WindowsPowerControl.h"

namespace hibernest {
namespace {

struct RestartRequest {
  std::optional<std::string> Message;  // nothing: the call got a null message
  std::uint32_t Delay = 0;
};

TEST(WindowsPowerControl, RequestPassesMessageAndDelayAndReportsTheAnswer) {
  std::vector<RestartRequest> requests;
  bool accept = true;
  WindowsPowerControl power([&](const char* message, std::uint32_t delay) {
    requests.push_back({message ? std::optional<std::string>(message) : std::nullopt, delay});
    if (!accept) SetLastError(ERROR_ACCESS_DENIED);
    return accept;
  });
  EXPECT_TRUE(power.RequestReboot("", 0).Granted);
  EXPECT_TRUE(power.RequestReboot("Hibernest restarts", 30).Granted);
  accept = false;
  const PowerAnswer refused = power.RequestReboot("", 0);
  EXPECT_FALSE(refused.Granted);
  EXPECT_NE(refused.Detail.find("InitiateSystemShutdown"), std::string::npos) << refused.Detail;
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Message, std::nullopt);
  EXPECT_EQ(requests[1].Message, std::optional<std::string>("Hibernest restarts"));
  EXPECT_EQ(requests[1].Delay, 30u);
}

// Whether the process's token has the shutdown privilege enabled now.
bool ShutdownPrivilegeEnabled() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  LUID shutdown{};
  LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &shutdown);
  DWORD size = 0;
  GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
  std::vector<char> store(size);
  GetTokenInformation(token, TokenPrivileges, store.data(), size, &size);
  CloseHandle(token);
  const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(store.data());
  for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
    const LUID_AND_ATTRIBUTES& entry = privileges->Privileges[i];
    if (entry.Luid.LowPart == shutdown.LowPart && entry.Luid.HighPart == shutdown.HighPart) {
      return (entry.Attributes & SE_PRIVILEGE_ENABLED) != 0;
    }
  }
  return false;
}

TEST(WindowsPowerControl, ThePrivilegeIsEnabledForTheRestartAndGivenBack) {
  WindowsPowerControl power([](const char*, std::uint32_t) { return false; });
  const PowerAnswer right = power.AcquireRebootRight();
  ASSERT_TRUE(right.Granted) << right.Detail;  // Wine's user is an administrator
  EXPECT_TRUE(ShutdownPrivilegeEnabled());
  EXPECT_TRUE(power.AcquireRebootRight().Granted);
  power.ReleaseRebootRight();
  EXPECT_FALSE(ShutdownPrivilegeEnabled());
}

}  // namespace
}  // namespace hibernest
