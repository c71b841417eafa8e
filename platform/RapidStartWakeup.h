#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace hibernest {

// The firmware's Rapid Start device keeps two settings that decide when a sleeping machine
// wakes to enter Rapid Start: a bit mask of wake-up events and the timer in minutes.
struct WakeupValues {
  std::uint64_t Events = 0;   // kWakeOnTimer, kWakeOnLowBattery; other bits are the firmware's
  std::uint64_t Minutes = 0;  // the timer

  friend bool operator==(const WakeupValues&, const WakeupValues&) = default;
};

inline constexpr std::uint64_t kWakeOnTimer = 1;
inline constexpr std::uint64_t kWakeOnLowBattery = 2;

// Why the settings could not be read or changed.
enum class WakeupProblem : std::uint8_t {
  None,
  NoDevice,      // the firmware offers no Rapid Start device, or it is switched off
  NoDriver,      // the device is there, but no driver of the system is bound to it
  Refused,       // the firmware refused a value (the driver answers EINVAL)
  NotPermitted,  // only an administrator may read or change them
  Failed,        // anything else: an attribute that cannot be read or written, or read back
                 // as no number
  Unsupported,   // this system keeps them elsewhere
};

// The settings as read (after a change: as read back), or why they are not there.
struct WakeupState {
  std::optional<WakeupValues> Values;
  WakeupProblem Problem = WakeupProblem::None;
  std::string Detail;  // the system's own words for the problem: what failed, and its error

  friend bool operator==(const WakeupState&, const WakeupState&) = default;
};

// A change of the settings; what is not given stays as it is.
struct WakeupChange {
  std::optional<std::uint32_t> TimerMinutes;  // the timer's wake-up on, after these minutes
  bool TimerOff = false;                      // the timer's wake-up off (its minutes stay)
  std::optional<bool> LowBattery;             // the low-battery wake-up on or off

  bool Any() const { return TimerMinutes || TimerOff || LowBattery; }
  friend bool operator==(const WakeupChange&, const WakeupChange&) = default;
};

// The Rapid Start device's wake-up settings.
class RapidStartWakeup {
 public:
  virtual ~RapidStartWakeup() = default;

  // The settings as the device holds them now.
  virtual WakeupState Read() = 0;
  // Writes what `change` asks of the settings that differ, then reads them back. A write the
  // system refuses leaves every setting as it was (one written before it is written back), and
  // the state says why. An empty change writes nothing: it is a read.
  virtual WakeupState Apply(const WakeupChange& change) = 0;
};

}  // namespace hibernest
