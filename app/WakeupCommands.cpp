// The Rapid Start device's wake-up settings from the command line: changed only where they
// differ, and called set only when they read back as asked.
#include "app/WakeupCommands.h"

#include "app/JsonText.h"
#include "system/WakeupSettings.h"

namespace hibernest {

// Reads the settings, writes only when they do not already hold what was asked, and judges success
// by the values Apply hands back. An unreadable start or a reported problem leaves the outcome at
// its initial "failed" with a reason. Changed compares the values before and after, independently
// of Result, so a failed change can still count as changed. The formatters below turn that outcome
// into JSON or text, for RunWakeupSettings and for the ensure command's report alike.
WakeupOutcome EnsureWakeup(RapidStartWakeup& wakeup, const WakeupChange& change) {
  WakeupOutcome outcome;
  const WakeupState before = wakeup.Read();
  outcome.Values = before.Values;
  if (!before.Values) {
    outcome.Reason = WakeupProblemText(before);
    return outcome;
  }
  if (Holds(*before.Values, change)) {
    outcome.Result = "unchanged";
    return outcome;
  }
  const WakeupState after = wakeup.Apply(change);
  outcome.Values = after.Values;
  outcome.Changed = after.Values && *after.Values != *before.Values;
  if (after.Problem != WakeupProblem::None) {
    outcome.Reason = WakeupProblemText(after);
  } else if (!after.Values || !Holds(*after.Values, change)) {
    outcome.Reason = "the firmware took the change but reads back " +
                     (after.Values ? DescribeWakeup(*after.Values) : "nothing") +
                     ": the settings did not hold";
  } else {
    outcome.Result = "set";
  }
  return outcome;
}

// Gives the fields without braces, so the caller can set them inside an object of its own.
std::string WakeupFieldsJson(const std::optional<WakeupValues>& values) {
  if (!values) return "\"timer\":null,\"timerMinutes\":null,\"lowBattery\":null";
  const auto flag = [&values](std::uint64_t bit) {
    return (values->Events & bit) != 0 ? "true" : "false";
  };
  return std::string("\"timer\":") + flag(kWakeOnTimer) +
         ",\"timerMinutes\":" + std::to_string(values->Minutes) +
         ",\"lowBattery\":" + flag(kWakeOnLowBattery);
}

std::string WakeupOutcomeJson(const WakeupOutcome& outcome) {
  return "{\"result\":\"" + outcome.Result +
         "\",\"changed\":" + (outcome.Changed ? "true" : "false") + "," +
         WakeupFieldsJson(outcome.Values) + ",\"reason\":" + JsonString(outcome.Reason) + "}";
}

std::string WakeupOutcomeText(const WakeupOutcome& outcome) {
  // Tested first because a failure may have no values to describe; the reason is given instead.
  if (outcome.Result == "failed") return "Failed: " + outcome.Reason;
  return (outcome.Result == "set" ? "Set: " : "Unchanged: ") +
         (outcome.Values ? DescribeWakeup(*outcome.Values) : std::string());
}

int RunWakeupSettings(RapidStartWakeup& wakeup, const WakeupChange& change, bool json,
                      std::ostream& out, std::ostream& err) {
  const WakeupOutcome outcome = EnsureWakeup(wakeup, change);
  const bool failed = outcome.Result == "failed";
  // With JSON a failure's reason travels inside the object on `out`, and `err` stays silent.
  if (json) {
    out << WakeupOutcomeJson(outcome) << "\n";
  } else if (failed) {
    err << "hibernest: " << outcome.Reason << "\n";
  } else {
    out << WakeupOutcomeText(outcome) << "\n";
  }
  return failed ? 1 : 0;
}

}  // namespace hibernest
