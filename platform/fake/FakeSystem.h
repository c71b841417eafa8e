#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/InstanceRegistry.h"
#include "platform/Pause.h"
#include "platform/ProcessEnvironment.h"

namespace hibernest {

// A process with a command line and folders chosen by the test.
class FakeProcessEnvironment final : public ProcessEnvironment {
 public:
  std::string ModulePath() override { return Module; }
  std::string CommandLine() override { return Line; }
  std::string TempPath() override { return Temp; }

  std::string Module = "/opt/hibernest/bin/hibernest";
  std::string Line = "/opt/hibernest/bin/hibernest";
  std::string Temp = "/tmp/";
};

// Named instances held in memory; records every signal posted.
class FakeInstanceRegistry final : public InstanceRegistry {
 public:
  bool IsHeld(const std::string& name) override { return Held.count(name) != 0; }
  bool Hold(const std::string& name) override {
    if (!CanHold) return false;
    return Held.insert(name).second;
  }
  bool PostSignal(const std::string& name, unsigned message) override {
    Posted.emplace_back(name, message);
    return Held.count(name) != 0;
  }

  bool CanHold = true;
  std::set<std::string> Held;
  std::vector<std::pair<std::string, unsigned>> Posted;
};

// Records the pauses instead of waiting.
class FakePause final : public Pause {
 public:
  void SleepMs(std::int32_t milliseconds) override { Pauses.push_back(milliseconds); }
  std::vector<std::int32_t> Pauses;
};

}  // namespace hibernest
