#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "platform/RapidStartWakeup.h"

namespace hibernest {

// What became of a change of the Rapid Start device's wake-up settings.
struct WakeupOutcome {
  std::string Result = "failed";       // "set", "unchanged" or "failed"
  bool Changed = false;                // whether the settings differ from before
  std::optional<WakeupValues> Values;  // as they stand now, as read; nothing when unknown
  std::string Reason;                  // why it failed, and what to do
};

// Reads the settings and, unless they already are what `change` asks for, changes them and
// reads them back: "set" only when the read-back agrees.
WakeupOutcome EnsureWakeup(RapidStartWakeup& wakeup, const WakeupChange& change);

// The settings' JSON fields, null when unknown: "timer":true,"timerMinutes":30,"lowBattery":false
std::string WakeupFieldsJson(const std::optional<WakeupValues>& values);
// One JSON object: "result", "changed", the settings' fields and "reason".
std::string WakeupOutcomeJson(const WakeupOutcome& outcome);
// "Set: timer on (30 minutes), low battery on", "Unchanged: ..." or "Failed: <reason>".
std::string WakeupOutcomeText(const WakeupOutcome& outcome);

// hibernest --rapid-start-timer / --rapid-start-low-battery: the outcome on standard output
// (one JSON object with `json`), and a failure's reason on standard error. Exit status 0 set
// or unchanged, 1 failed (nothing changed).
int RunWakeupSettings(RapidStartWakeup& wakeup, const WakeupChange& change, bool json,
                      std::ostream& out, std::ostream& err);

}  // namespace hibernest
