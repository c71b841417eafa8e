/*
 * Two flags decide the answers, while the counters and the request list show what was called. The
 * calls do not depend on each other: a reboot can be accepted although the right was refused or
 * never acquired.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/PowerControl.h"

namespace hibernest {

// Grants or refuses as the test chose and records every call; restarts nothing.
class FakePowerControl final : public PowerControl {
 public:
  PowerAnswer AcquireRebootRight() override {
    // Counts refused attempts too.
    ++Acquired;
    return {CanAcquire, CanAcquire ? "" : "not allowed"};
  }
  void ReleaseRebootRight() override { ++Released; }
  PowerAnswer RequestReboot(const std::string& message, std::uint32_t delaySeconds) override {
    Requests.emplace_back(message, delaySeconds);
    return {AcceptsReboot, AcceptsReboot ? "" : "refused"};
  }

  bool CanAcquire = true;
  bool AcceptsReboot = true;
  int Acquired = 0;
  int Released = 0;
  std::vector<std::pair<std::string, std::uint32_t>> Requests;
};

}  // namespace hibernest
