// The Rapid Start device's wake-up settings as meanings: the bit mask, the timer's range, and
// the words for each outcome.
#include "system/WakeupSettings.h"

#include <charconv>
#include <system_error>

namespace hibernest {
namespace {

std::uint64_t WithBit(std::uint64_t events, std::uint64_t bit, bool on) {
  return on ? events | bit : events & ~bit;
}

}  // namespace

std::optional<std::uint32_t> ParseTimerMinutes(std::string_view text) {
  // Digits only: no sign, no blank, no base prefix that the driver would read otherwise.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  std::uint32_t minutes = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), minutes);
  // A number too large for 32 bits, such as "4294967296", passes the digit test and is caught here
  // by the error code.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // The upper limit is 7 * 24 * 60 = 10080, so "10080" is accepted while "0" and "10081" are not.
  // Leading zeros do no harm: "007" is 7.
  if (minutes < kMinTimerMinutes || minutes > kMaxTimerMinutes) return std::nullopt;
  return minutes;
}

bool IsValidChange(const WakeupChange& change) {
  // Applied would let the minutes win over the off request, so the contradiction has to be refused
  // here.
  if (change.TimerMinutes && change.TimerOff) return false;
  return !change.TimerMinutes ||
         (*change.TimerMinutes >= kMinTimerMinutes && *change.TimerMinutes <= kMaxTimerMinutes);
}

WakeupValues Applied(const WakeupValues& current, const WakeupChange& change) {
  WakeupValues after = current;
  if (change.TimerMinutes) {
    after.Events = WithBit(after.Events, kWakeOnTimer, true);
    after.Minutes = *change.TimerMinutes;
  } else if (change.TimerOff) {
    // The minutes stay as they were; only the timer's bit goes.
    after.Events = WithBit(after.Events, kWakeOnTimer, false);
  }
  // Three states: on, off, or not set, which leaves the low battery bit alone.
  if (change.LowBattery)
    after.Events = WithBit(after.Events, kWakeOnLowBattery, *change.LowBattery);
  return after;
}

// Applies the change and looks for a difference. With the timer on at 30 minutes, a change to 30
// holds and one to 45 does not; with the timer already off, switching it off holds whatever the
// minutes are. A change that asks for nothing holds for any values.
bool Holds(const WakeupValues& values, const WakeupChange& change) {
  return Applied(values, change) == values;
}

std::string DescribeWakeup(const WakeupValues& values) {
  const std::string timer = (values.Events & kWakeOnTimer) != 0
                                ? "timer on (" + std::to_string(values.Minutes) + " minutes)"
                                : "timer off";
  return timer + ", low battery " + ((values.Events & kWakeOnLowBattery) != 0 ? "on" : "off");
}

std::string WakeupProblemText(const WakeupState& state) {
  // Ready to be put in the middle of a sentence: a leading space and brackets, or nothing at all
  // when there is no detail.
  const std::string detail = state.Detail.empty() ? "" : " (" + state.Detail + ")";
  switch (state.Problem) {
    case WakeupProblem::None:
      // Leaves the switch for the empty text at the end: no problem, no words.
      break;
    case WakeupProblem::NoDevice:
      return "the firmware offers no Rapid Start device (ACPI INT3392)" + detail +
             ": enable Intel Rapid Start Technology in the firmware setup (BIOS/UEFI)";
    case WakeupProblem::NoDriver:
      return "the system's Rapid Start driver is not bound to the firmware's device" + detail +
             ": load it with modprobe intel-rst";
    case WakeupProblem::Refused:
      return "the firmware refused the value" + detail + "; the settings stay as they were";
    case WakeupProblem::NotPermitted:
      return "administrator rights are needed for the Rapid Start settings" + detail;
    case WakeupProblem::Failed:
      return "the Rapid Start settings cannot be read or written" + detail;
    case WakeupProblem::Unsupported:
      // Here the detail is the whole message, so it goes out without brackets.
      return state.Detail;
  }
  return {};
}

}  // namespace hibernest
