// The wake-up settings as meanings: a change sets or clears only its own bit of the firmware's
// mask and keeps every other, the timer's minutes change only where the timer is set, a change
// that already holds is seen as such, and the minutes are plain digits within a week.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "system/WakeupSettings.h"

namespace hibernest {
namespace {

// The braces in the table below follow the field order. WakeupValues is the mask and then the
// minutes; WakeupChange is the minutes to switch the timer on with, whether to switch it off, and
// the wanted low battery state. An empty optional leaves that setting alone.
struct MaskCase {
  // This becomes part of the test's name, so it must be unique in the table and hold no spaces or
  // punctuation.
  const char* Name;
  WakeupValues Before;
  WakeupChange Change;
  WakeupValues After;
  bool Holds;  // whether Before already is what Change asks for
};

class WakeupMaskTable : public ::testing::TestWithParam<MaskCase> {};

// Applied and Holds are checked against the table and then against each other: whatever Applied
// returns must satisfy Holds for the same change, so making a change twice is the same as making
// it once.
TEST_P(WakeupMaskTable, SetsOnlyItsOwnBitsAndSaysWhetherTheyHeld) {
  const MaskCase& c = GetParam();
  EXPECT_EQ(Applied(c.Before, c.Change), c.After);
  EXPECT_EQ(Holds(c.Before, c.Change), c.Holds);
  EXPECT_TRUE(Holds(Applied(c.Before, c.Change), c.Change)) << "a change holds once made";
}

// It must differ from both wake-up bits, or the cases that expect it to survive would prove
// nothing.
constexpr std::uint64_t kFirmwareBit = 0x80;  // a bit of the firmware's own, never touched

// Holds compares the bit and the minutes together. Values {0, 30} do not hold a change to 30
// minutes because the timer's bit is clear, and a running timer at 15 does not because the minutes
// differ. Switching the timer off asks nothing of the minutes, so 45 stays 45 and the change
// already holds. An empty change holds as it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, WakeupMaskTable,
    ::testing::Values(
        MaskCase{"TimerOnFromNothing", {0, 0}, {30, false, {}}, {kWakeOnTimer, 30}, false},
        MaskCase{"TimerOnKeepsLowBatteryAndFirmwareBits",
                 {kWakeOnLowBattery | kFirmwareBit, 15},
                 {30, false, {}},
                 {kWakeOnTimer | kWakeOnLowBattery | kFirmwareBit, 30},
                 false},
        MaskCase{"NewMinutesOnARunningTimer",
                 {kWakeOnTimer, 15},
                 {30, false, {}},
                 {kWakeOnTimer, 30},
                 false},
        MaskCase{"TimerAsItIs",
                 {kWakeOnTimer | kWakeOnLowBattery, 30},
                 {30, false, {}},
                 {kWakeOnTimer | kWakeOnLowBattery, 30},
                 true},
        MaskCase{"MinutesOfAStoppedTimerAreNotItsWakeUp",
                 {0, 30},
                 {30, false, {}},
                 {kWakeOnTimer, 30},
                 false},
        MaskCase{"TimerOffKeepsItsMinutes",
                 {kWakeOnTimer | kFirmwareBit, 30},
                 {{}, true, {}},
                 {kFirmwareBit, 30},
                 false},
        MaskCase{"TimerOffAlready",
                 {kWakeOnLowBattery, 45},
                 {{}, true, {}},
                 {kWakeOnLowBattery, 45},
                 true},
        MaskCase{"LowBatteryOff",
                 {kWakeOnTimer | kWakeOnLowBattery, 30},
                 {{}, false, false},
                 {kWakeOnTimer, 30},
                 false},
        MaskCase{"LowBatteryOn",
                 {kFirmwareBit, 0},
                 {{}, false, true},
                 {kWakeOnLowBattery | kFirmwareBit, 0},
                 false},
        MaskCase{
            "BothAtOnce", {kWakeOnLowBattery, 10}, {60, false, false}, {kWakeOnTimer, 60}, false},
        MaskCase{"NothingAsked", {kWakeOnTimer, 30}, {}, {kWakeOnTimer, 30}, true}),
    [](const auto& param) { return std::string(param.param.Name); });

// The whole text must be digits, so signs, spaces, units and hexadecimal are refused.
TEST(WakeupSettingsTest, MinutesArePlainDigitsFromAMinuteToAWeek) {
  struct Case {
    const char* Text;
    std::optional<std::uint32_t> Minutes;
  };
  // 10080 is 7 * 24 * 60, the last accepted value. "030" is decimal 30, not octal 24. 4294967326
  // is 2^32 + 30 and would pass as 30 if it were cut to 32 bits before the range check.
  const std::vector<Case> cases = {
      {"30", 30},
      {"1", 1},
      {"10080", 10080},
      {"1441", 1441},
      {"030", 30},
      {"0", std::nullopt},
      {"10081", std::nullopt},
      {"", std::nullopt},
      {"-5", std::nullopt},
      {"+5", std::nullopt},
      {"0x1e", std::nullopt},
      {" 30", std::nullopt},
      {"30m", std::nullopt},
      {"4294967326", std::nullopt},
      {"off", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseTimerMinutes(c.Text), c.Minutes) << c.Text;

  // A change may ask for nothing, or for the low battery alongside the timer. The minutes have the
  // same limits here as in the parser, for changes that never were text, and setting the timer
  // while switching it off is a contradiction.
  EXPECT_TRUE(IsValidChange({}));
  EXPECT_TRUE(IsValidChange({kMaxTimerMinutes, false, true}));
  EXPECT_FALSE(IsValidChange({0, false, {}}));
  EXPECT_FALSE(IsValidChange({kMaxTimerMinutes + 1, false, {}}));
  EXPECT_FALSE(IsValidChange({30, true, {}}));
}

TEST(WakeupSettingsTest, SaysTheSettingsAndEveryProblemInWords) {
  EXPECT_EQ(DescribeWakeup({kWakeOnTimer | kWakeOnLowBattery, 30}),
            "timer on (30 minutes), low battery on");
  // Bits other than the two wake-ups are left out of the words, and so are the minutes of a timer
  // that is off.
  EXPECT_EQ(DescribeWakeup({kFirmwareBit, 30}), "timer off, low battery off");
  struct Said {
    WakeupProblem Problem;
    const char* Detail;
    const char* Text;
  };
  // The first two problems come with no detail and their texts leave no empty brackets; the other
  // three carry the detail, which names the attribute and the system's message, inside the
  // sentence.
  const std::vector<Said> problems = {
      {WakeupProblem::NoDevice, "",
       "the firmware offers no Rapid Start device (ACPI INT3392): enable Intel Rapid Start "
       "Technology in the firmware setup (BIOS/UEFI)"},
      {WakeupProblem::NoDriver, "",
       "the system's Rapid Start driver is not bound to the firmware's device: load it with "
       "modprobe intel-rst"},
      {WakeupProblem::Refused, "wakeup_time = 2000: Invalid argument",
       "the firmware refused the value (wakeup_time = 2000: Invalid argument); the settings stay "
       "as they were"},
      {WakeupProblem::NotPermitted, "wakeup_events: Permission denied",
       "administrator rights are needed for the Rapid Start settings (wakeup_events: Permission "
       "denied)"},
      {WakeupProblem::Failed, "wakeup_events: Input/output error",
       "the Rapid Start settings cannot be read or written (wakeup_events: Input/output error)"},
  };
  for (const Said& said : problems) {
    EXPECT_EQ(WakeupProblemText({std::nullopt, said.Problem, said.Detail}), said.Text);
  }
}

}  // namespace
}  // namespace hibernest
