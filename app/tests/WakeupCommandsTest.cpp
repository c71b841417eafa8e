// The Rapid Start settings from the command line, on made-up sysfs trees: every machine and
// every answer of its firmware ends in set, unchanged or failed with the reason, only the two
// attributes are written, a refused write leaves both as they were, and "set" is said only
// when the settings read back as asked.
#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

#include "app/WakeupCommands.h"
#include "platform/fake/FakeRapidStartWakeup.h"
#include "platform/linux/LinuxRapidStartWakeup.h"
#include "platform/tests/SysfsTree.h"

namespace hibernest {
namespace {

using testing::SysfsTree;

// Puts a requested settings change through the real Linux implementation, with a made-up sysfs
// tree below it and a scripted firmware between the two. Build lays out the machine, TestFirmware
// passes reads and writes on to the tree or answers with an error, and EnsureWakeup reads, writes
// and reads back through them. Each row then compares the outcome, the exact sequence of writes
// and, where the driver's files hold numbers, their final content. The last test works one level
// higher, with a fake in place of the Linux code, and checks exit codes and the text on both
// streams.
constexpr const char* kAcpiFolder = testing::kRapidStartFolder;
constexpr const char* kPlatformFolder = "devices/platform/INT3392:00/";

// How the firmware behind the driver answers.
enum class Firmware {
  Keeps,                 // takes every value and keeps it
  RefusesLongTimers,     // its method fails on a timer above a day: the driver says EINVAL
  RefusesTheMask,        // its method fails on every mask
  ForgetsTheMask,        // takes the mask and keeps the old one
  UnreadableAfterWrite,  // answers no read once written to
  RootOnly,              // the files are root's (0600) and this is a user
};

// The tree's files, answered as `How` says; records every write as "name=value".
class TestFirmware final : public AttributeFiles {
 public:
  explicit TestFirmware(Firmware how) : How_(how) {}

  // A failed read carries no content, just the error number, from which the reason's last words
  // come: EACCES ends as "Permission denied", EIO as "Input/output error".
  Content Read(const std::string& path) override {
    if (How_ == Firmware::RootOnly) return {std::nullopt, EACCES};
    // Reads work until the first write has been recorded. The current settings can therefore still
    // be read, and it is the reading back that fails.
    if (How_ == Firmware::UnreadableAfterWrite && !Writes.empty()) return {std::nullopt, EIO};
    return AttributeFiles::Read(path);
  }
  int Write(const std::string& path, const std::string& text) override {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    // The value is written with a line end, which is cut off for the record: "30\n" sent to
    // wakeup_time is kept as "wakeup_time=30".
    const std::string value = text.substr(0, text.find('\n'));
    // Recorded before any refusal below, so the list holds attempts, including those the firmware
    // turns down. Read also depends on it to know that writing has begun.
    Writes.push_back(name + "=" + value);
    const bool mask = name == "wakeup_events";
    // A day is 1440 minutes, and 1440 itself still passes; 2000 is refused. The test for the mask
    // comes before the conversion, so only timer values are turned into numbers.
    if (How_ == Firmware::RefusesLongTimers && !mask && std::stoul(value) > 1440) return EINVAL;
    if (How_ == Firmware::RefusesTheMask && mask) return EINVAL;
    // Reports success without touching the file. The old mask stays there for the reading back to
    // find.
    if (How_ == Firmware::ForgetsTheMask && mask) return 0;
    return AttributeFiles::Write(path, text);
  }

  std::vector<std::string> Writes;

 private:
  Firmware How_;
};

enum class Machine {
  Bound,                 // the driver's files on the ACPI device: low battery on, 15 minutes
  BoundThroughPlatform,  // the same on the platform device made for it
  NotANumber,            // bound, but the mask reads as no number
  DriverWithoutFiles,
  WithoutDriver,
  SwitchedOff,
  NoDevice,
  NoAcpi,
};

// Works in layers and stops at the first one the machine lacks: the ACPI bus, the device on it
// with or without a driver, and last the driver's two attribute files.
void Build(SysfsTree& sys, Machine machine) {
  if (machine == Machine::NoAcpi) return;
  sys.AddAcpiBus();
  if (machine == Machine::NoDevice) return;
  SysfsTree::AcpiDevice device;
  // DriverWithoutFiles gets its driver here but is left out of the block that writes the files,
  // which is what sets it apart from Bound.
  if (machine != Machine::WithoutDriver && machine != Machine::SwitchedOff) {
    device.Driver = "intel_rapid_start";
  }
  if (machine == Machine::SwitchedOff) device.Status = "0";
  // The flag has to agree with the folder chosen below: for this machine the driver sits on the
  // platform device, and the files must lie there too.
  device.DriverOnPhysicalNode = machine == Machine::BoundThroughPlatform;
  sys.AddAcpiDevice(device);
  const char* folder = machine == Machine::BoundThroughPlatform ? kPlatformFolder : kAcpiFolder;
  if (machine == Machine::Bound || machine == Machine::BoundThroughPlatform ||
      machine == Machine::NotANumber) {
    // Mask 2 is low battery alone. NotANumber gets a word in its place but a proper wakeup_time,
    // so the mask is the one attribute that can be at fault.
    sys.Write(std::string(folder) + "wakeup_events",
              machine == Machine::NotANumber ? "enabled\n" : "2\n");
    sys.Write(std::string(folder) + "wakeup_time", "15\n");
  }
}

struct SettingsCase {
  const char* Name;
  Machine On;
  Firmware How;
  WakeupChange Change;
  const char* Result;
  bool Changed;
  std::string Reason;               // the whole reason, or a piece of it after "..."
  // Compared as a whole, so a write too many, one missing or two swapped all fail the row. Refused
  // writes and those that restore an old value count as well.
  std::vector<std::string> Writes;  // in order
  // The defaults are the values Build writes, so a row that leaves these two out demands that the
  // files end as they began.
  std::string EventsAfter = "2\n";  // the files afterwards
  std::string MinutesAfter = "15\n";
};

class SettingsTable : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsTable, EndsAsTheFirmwareAnswersAndSaysWhy) {
  const SettingsCase& c = GetParam();
  SysfsTree sys;
  Build(sys, c.On);
  TestFirmware firmware(c.How);
  LinuxRapidStartWakeup wakeup(sys.Root(), firmware);

  const WakeupOutcome outcome = EnsureWakeup(wakeup, c.Change);
  EXPECT_EQ(outcome.Result, c.Result);
  EXPECT_EQ(outcome.Changed, c.Changed);
  // The three dots are cut off and the rest may stand anywhere in the reason. The outcome's reason
  // is printed on failure, as the comparison alone would show just a position.
  if (c.Reason.starts_with("...")) {
    EXPECT_NE(outcome.Reason.find(c.Reason.substr(3)), std::string::npos) << outcome.Reason;
  } else {
    EXPECT_EQ(outcome.Reason, c.Reason);
  }
  EXPECT_EQ(firmware.Writes, c.Writes);
  // The other machines have no attribute files, or a mask that is no number, so the default values
  // for afterwards do not apply to them.
  if (c.On == Machine::Bound || c.On == Machine::BoundThroughPlatform) {
    const std::string folder = c.On == Machine::Bound ? kAcpiFolder : kPlatformFolder;
    EXPECT_EQ(sys.Read(folder + "wakeup_events"), c.EventsAfter);
    EXPECT_EQ(sys.Read(folder + "wakeup_time"), c.MinutesAfter);
  }
}

// Asks for a 30 minute timer, does not ask to switch the timer off, and leaves low battery as it
// is. Starting from mask 2, this adds the timer's bit 1 and gives 3.
const WakeupChange kTimer30{30, false, {}};

// The minutes go first, so a refused timer leaves the mask untouched: the row with 2000 records a
// single write. If the mask is refused instead, the minutes are already changed and must be put
// back, hence 30, then mask 3, then 15. When reading back fails, nothing is undone: the files hold
// 30 and 3, yet the result is "failed" and Changed is false, because the new values could not be
// confirmed.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsTable,
    ::testing::Values(
        SettingsCase{"MinutesFirstThenTheMask",
                     Machine::Bound,
                     Firmware::Keeps,
                     kTimer30,
                     "set",
                     true,
                     "",
                     {"wakeup_time=30", "wakeup_events=3"},
                     "3\n",
                     "30\n"},
        SettingsCase{"OnThePlatformDevice",
                     Machine::BoundThroughPlatform,
                     Firmware::Keeps,
                     {{}, false, false},
                     "set",
                     true,
                     "",
                     {"wakeup_events=0"},
                     "0\n",
                     "15\n"},
        SettingsCase{"AlreadyAsAskedWritesNothing",
                     Machine::Bound,
                     Firmware::Keeps,
                     {{}, true, true},
                     "unchanged",
                     false,
                     "",
                     {}},
        SettingsCase{"FirmwareRefusesTheTimer",
                     Machine::Bound,
                     Firmware::RefusesLongTimers,
                     {2000, false, {}},
                     "failed",
                     false,
                     "the firmware refused the value (wakeup_time = 2000: Invalid argument); "
                     "the settings stay as they were",
                     {"wakeup_time=2000"}},
        SettingsCase{"RefusedMaskTakesTheMinutesBack",
                     Machine::Bound,
                     Firmware::RefusesTheMask,
                     kTimer30,
                     "failed",
                     false,
                     "...(wakeup_events = 3: Invalid argument); the settings stay as they were",
                     {"wakeup_time=30", "wakeup_events=3", "wakeup_time=15"}},
        SettingsCase{"ReadBackDisagrees",
                     Machine::Bound,
                     Firmware::ForgetsTheMask,
                     {{}, false, false},
                     "failed",
                     false,
                     "the firmware took the change but reads back timer off, low battery on: "
                     "the settings did not hold",
                     {"wakeup_events=0"}},
        SettingsCase{"CannotBeReadBack",
                     Machine::Bound,
                     Firmware::UnreadableAfterWrite,
                     kTimer30,
                     "failed",
                     false,
                     "the Rapid Start settings cannot be read or written (wakeup_events: "
                     "Input/output error)",
                     {"wakeup_time=30", "wakeup_events=3"},
                     "3\n",
                     "30\n"},
        SettingsCase{"OnlyRootMayReadThem",
                     Machine::Bound,
                     Firmware::RootOnly,
                     kTimer30,
                     "failed",
                     false,
                     "administrator rights are needed for the Rapid Start settings "
                     "(wakeup_events: Permission denied)",
                     {}},
        SettingsCase{"NotANumber",
                     Machine::NotANumber,
                     Firmware::Keeps,
                     kTimer30,
                     "failed",
                     false,
                     "...(wakeup_events reads \"enabled\", no number)",
                     {}},
        SettingsCase{"DriverWithoutFiles",
                     Machine::DriverWithoutFiles,
                     Firmware::Keeps,
                     kTimer30,
                     "failed",
                     false,
                     "...(its driver intel_rapid_start offers no wakeup_events or wakeup_time)",
                     {}},
        SettingsCase{"WithoutDriver",
                     Machine::WithoutDriver,
                     Firmware::Keeps,
                     kTimer30,
                     "failed",
                     false,
                     "the system's Rapid Start driver is not bound to the firmware's device: "
                     "load it with modprobe intel-rst",
                     {}},
        SettingsCase{"SwitchedOff",
                     Machine::SwitchedOff,
                     Firmware::Keeps,
                     kTimer30,
                     "failed",
                     false,
                     "the firmware offers no Rapid Start device (ACPI INT3392) (it is switched "
                     "off: status 0): enable Intel Rapid Start Technology in the firmware setup "
                     "(BIOS/UEFI)",
                     {}},
        SettingsCase{"NoDevice",
                     Machine::NoDevice,
                     Firmware::Keeps,
                     kTimer30,
                     "failed",
                     false,
                     "the firmware offers no Rapid Start device (ACPI INT3392): enable Intel "
                     "Rapid Start Technology in the firmware setup (BIOS/UEFI)",
                     {}},
        SettingsCase{"NoAcpiAtAll",
                     Machine::NoAcpi,
                     Firmware::Keeps,
                     kTimer30,
                     "failed",
                     false,
                     "...(the system lists no ACPI devices)",
                     {}}),
    [](const auto& param) { return std::string(param.param.Name); });

// The runs share one fake and build on each other, so their order matters: the second finds the
// settings that the first one made, and the refusals still report those.
TEST(WakeupCommandsTest, TheCommandLineSaysEachOutcomeAsTextAndJson) {
  FakeRapidStartWakeup wakeup;
  wakeup.State = {WakeupValues{kWakeOnLowBattery, 15}, WakeupProblem::None, {}};
  struct Run {
    int Exit;
    std::string Out, Err;
  };
  // Gives every run fresh streams, so text from an earlier run cannot satisfy a later check. The
  // fake is captured by reference and keeps its state between runs.
  const auto run = [&wakeup](const WakeupChange& change, bool json) {
    std::ostringstream out, err;
    const int exit = RunWakeupSettings(wakeup, change, json, out, err);
    return Run{exit, out.str(), err.str()};
  };

  const Run set = run(kTimer30, false);
  EXPECT_EQ(set.Exit, 0);
  EXPECT_EQ(set.Out, "Set: timer on (30 minutes), low battery on\n");
  EXPECT_EQ(set.Err, "");
  // The same change again: the timer now stands at 30 minutes, so nothing is left to do. This
  // still exits with 0, which lets a script repeat the command without treating it as an error.
  const Run unchanged = run(kTimer30, true);
  EXPECT_EQ(unchanged.Exit, 0);
  EXPECT_EQ(unchanged.Out,
            "{\"result\":\"unchanged\",\"changed\":false,\"timer\":true,\"timerMinutes\":30,"
            "\"lowBattery\":true,\"reason\":\"\"}\n");
  // The one recorded change belongs to the first run.
  EXPECT_EQ(wakeup.Changes.size(), 1u) << "nothing written when the settings hold";

  // Scripts the reply to the next change: refused, with the present values unchanged. Those values
  // are why the JSON below reports 30 minutes and not the 2000 asked for.
  wakeup.Answer = WakeupState{wakeup.State.Values, WakeupProblem::Refused,
                              "wakeup_time = 2000: Invalid argument"};
  const Run refused = run({2000, false, {}}, false);
  EXPECT_EQ(refused.Exit, 1);
  EXPECT_EQ(refused.Out, "");
  EXPECT_EQ(refused.Err,
            "hibernest: the firmware refused the value (wakeup_time = 2000: Invalid argument); "
            "the settings stay as they were\n");
  // In JSON the failure goes to standard output with its reason inside the object, where the text
  // form leaves that stream empty and uses standard error. The exit code is 1 in both.
  const Run refusedJson = run({2000, false, {}}, true);
  EXPECT_EQ(refusedJson.Exit, 1);
  EXPECT_EQ(refusedJson.Out,
            "{\"result\":\"failed\",\"changed\":false,\"timer\":true,\"timerMinutes\":30,"
            "\"lowBattery\":true,\"reason\":\"the firmware refused the value (wakeup_time = "
            "2000: Invalid argument); the settings stay as they were\"}\n");

  // Without values there is nothing to report, and the three settings become null. False or 0
  // would claim that they had been read and found off.
  wakeup.State = {std::nullopt, WakeupProblem::NoDriver, {}};
  const Run noDriver = run(kTimer30, true);
  EXPECT_EQ(noDriver.Exit, 1);
  // Looks for the null fields alone; the wording of the reason for a missing driver is covered by
  // the table above.
  EXPECT_NE(noDriver.Out.find("\"timer\":null,\"timerMinutes\":null,\"lowBattery\":null,"),
            std::string::npos)
      << noDriver.Out;
}

}  // namespace
}  // namespace hibernest
