#pragma once

#include <cstdint>
#include <string>

namespace hibernest {

// The outcome of asking the system for something about its power state.
struct PowerAnswer {
  bool Granted = false;
  std::string Detail;  // what happened, for the log
};

// The right to restart the machine, and the restart itself.
class PowerControl {
 public:
  virtual ~PowerControl() = default;

  // Gains the right to ask for a restart; Granted false (with the reason) when it cannot.
  virtual PowerAnswer AcquireRebootRight() = 0;
  // Gives back a right that AcquireRebootRight granted.
  virtual void ReleaseRebootRight() = 0;
  // Asks for a restart after `delaySeconds`, announcing `message` when it is not empty;
  // applications are not forced to close. Granted true when the request was accepted.
  virtual PowerAnswer RequestReboot(const std::string& message, std::uint32_t delaySeconds) = 0;
};

}  // namespace hibernest
