#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/RapidStartWakeup.h"

namespace hibernest {

// The timer Hibernest sets: from a minute to a week. The firmware may allow less; it says so
// when it refuses a value.
inline constexpr std::uint32_t kMinTimerMinutes = 1;
inline constexpr std::uint32_t kMaxTimerMinutes = 7 * 24 * 60;

// The minutes of a timer: plain decimal digits, within the range; nothing for anything else.
std::optional<std::uint32_t> ParseTimerMinutes(std::string_view text);
// Whether a change is one Hibernest makes: a timer within the range, not both on and off.
bool IsValidChange(const WakeupChange& change);

// `current` after `change`: the timer's and the low battery's bits set or cleared, every other
// bit of the firmware's kept; the minutes only where the timer is set.
WakeupValues Applied(const WakeupValues& current, const WakeupChange& change);
// Whether `values` already are what `change` asks for.
bool Holds(const WakeupValues& values, const WakeupChange& change);

// The settings in words: "timer on (30 minutes), low battery off".
std::string DescribeWakeup(const WakeupValues& values);
// Why the settings are not there or did not change, and what to do, in words.
std::string WakeupProblemText(const WakeupState& state);

}  // namespace hibernest
