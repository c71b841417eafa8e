/*
 * Switches the shutdown privilege on and off in this process's token and asks for a restart.
 * AcquireRebootRight opens the token and keeps it in Token_, because ReleaseRebootRight needs the
 * handle to switch the privilege off again. RequestReboot does not look at PrivilegeEnabled_, so
 * callers acquire the right first; failures come back as text with the system's message.
 */
#include "platform/windows/WindowsPowerControl.h"

#include <windows.h>

#include <utility>

#include "platform/windows/WideText.h"

namespace hibernest {
namespace {

// Sets the shutdown privilege's attributes; true only when the token holds the
// privilege and took the change (AdjustTokenPrivileges also succeeds when the
// privilege is missing: it then reports ERROR_NOT_ALL_ASSIGNED).
bool AdjustShutdownPrivilege(HANDLE token, DWORD attributes, std::string& detail) {
  TOKEN_PRIVILEGES privileges{};
  if (!LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid)) {
    detail = "LookupPrivilegeValue: " + SystemMessage(GetLastError());
    return false;
  }
  // TOKEN_PRIVILEGES has room for one entry, whose LUID the lookup above has filled in.
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = attributes;
  if (!AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) ||
      GetLastError() == ERROR_NOT_ALL_ASSIGNED) {
    detail = "AdjustTokenPrivileges: " + SystemMessage(GetLastError());
    return false;
  }
  return true;
}

}  // namespace

bool WindowsPowerControl::SystemRestart(const char* message, std::uint32_t delaySeconds) {
  return InitiateSystemShutdownA(nullptr, const_cast<char*>(message), delaySeconds, FALSE, TRUE) !=
         0;
}

WindowsPowerControl::WindowsPowerControl(RestartCall restart) : Restart_(std::move(restart)) {}

// The handle is still open here: members such as Token_ are destroyed only after this body.
WindowsPowerControl::~WindowsPowerControl() { ReleaseRebootRight(); }

PowerAnswer WindowsPowerControl::AcquireRebootRight() {
  // A repeated call neither opens another token nor adjusts it again.
  if (PrivilegeEnabled_) return {true, "SeShutdownPrivilege enabled"};
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    return {false, "OpenProcessToken: " + SystemMessage(GetLastError())};
  }
  Token_.Reset(token);
  std::string detail;
  PrivilegeEnabled_ = AdjustShutdownPrivilege(Token_.Get(), SE_PRIVILEGE_ENABLED, detail);
  if (!PrivilegeEnabled_) return {false, detail};
  return {true, "SeShutdownPrivilege enabled"};
}

void WindowsPowerControl::ReleaseRebootRight() {
  if (!PrivilegeEnabled_) return;
  std::string detail;
  // Attributes of 0 disable the privilege but leave it in the token, so it can be enabled again
  // later.
  AdjustShutdownPrivilege(Token_.Get(), 0, detail);
  PrivilegeEnabled_ = false;
}

PowerAnswer WindowsPowerControl::RequestReboot(const std::string& message,
                                               std::uint32_t delaySeconds) {
  const std::string ansi = AnsiFromUtf8(message);
  // The original message decides on null; ansi outlives the call, so its pointer stays valid
  // throughout.
  if (Restart_(message.empty() ? nullptr : ansi.c_str(), delaySeconds)) {
    return {true, "restart requested"};
  }
  return {false, "InitiateSystemShutdown: " + SystemMessage(GetLastError())};
}

}  // namespace hibernest
