#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/PowerControl.h"

namespace hibernest {

// Restarts through systemd-logind over the system D-Bus, by running busctl
// (never a raw reboot call). The right to restart is what logind's CanReboot
// answers. When the drives are image files, nothing at all is asked of the
// host: the right is not granted and every restart request is refused.
class LinuxPowerControl final : public PowerControl {
 public:
  enum class Drives { Host, ImageFiles };

  // `busctl` is the full path of the D-Bus tool; empty means the system's own
  // (/usr/bin/busctl, else /bin/busctl). The search path is never consulted.
  // A call that has not ended after `answerLimit` is stopped and counts as refused.
  explicit LinuxPowerControl(Drives drives, std::string busctl = {},
                             std::chrono::milliseconds answerLimit = std::chrono::seconds(90));

  PowerAnswer AcquireRebootRight() override;
  void ReleaseRebootRight() override;
  PowerAnswer RequestReboot(const std::string& message, std::uint32_t delaySeconds) override;

 private:
  struct CallResult {
    bool Succeeded = false;
    std::string Output;  // standard output and error, blanks at both ends removed
  };
  // Calls a method of logind's manager object with the given signature and arguments.
  CallResult CallLogind(const std::string& method, const std::vector<std::string>& arguments);

  Drives Drives_;
  std::string Busctl_;
  std::chrono::milliseconds AnswerLimit_;
  bool Interactive_ = false;  // logind asks for authentication before it restarts
};

}  // namespace hibernest
