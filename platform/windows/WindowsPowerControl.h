#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/PowerControl.h"
#include "platform/windows/UniqueHandle.h"

namespace hibernest {

// The shutdown privilege of the process's token, and the restart request
// (InitiateSystemShutdownA: this computer, applications not forced to close,
// restart after shutdown). The request goes through a replaceable call, so
// tests never restart the machine they run on.
class WindowsPowerControl final : public PowerControl {
 public:
  // Asks for the restart: the message in the ANSI code page (null when empty)
  // and the delay; true when the system accepted. Returns with the system's
  // last error set when it did not.
  using RestartCall = std::function<bool(const char* message, std::uint32_t delaySeconds)>;

  // The system's own InitiateSystemShutdownA.
  static bool SystemRestart(const char* message, std::uint32_t delaySeconds);

  explicit WindowsPowerControl(RestartCall restart = SystemRestart);
  ~WindowsPowerControl() override;
  PowerAnswer AcquireRebootRight() override;
  void ReleaseRebootRight() override;
  PowerAnswer RequestReboot(const std::string& message, std::uint32_t delaySeconds) override;

 private:
  RestartCall Restart_;
  UniqueHandle Token_;
  bool PrivilegeEnabled_ = false;
};

}  // namespace hibernest
