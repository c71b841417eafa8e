#pragma once

#include <optional>
#include <vector>

#include "platform/RapidStartWakeup.h"
#include "system/WakeupSettings.h"

namespace hibernest {

// Settings the test chooses; a change is carried out on them unless the test chose the answer.
class FakeRapidStartWakeup final : public RapidStartWakeup {
 public:
  WakeupState Read() override { return State; }
  WakeupState Apply(const WakeupChange& change) override {
    Changes.push_back(change);
    if (Answer) return *Answer;
    if (State.Values) State.Values = Applied(*State.Values, change);
    return State;
  }

  WakeupState State{std::nullopt, WakeupProblem::NoDevice, {}};
  std::optional<WakeupState> Answer;  // what Apply returns instead, the settings unchanged
  std::vector<WakeupChange> Changes;  // every Apply, in order
};

}  // namespace hibernest
