// The readiness checklist answers yes, no or unknown from the facts it is given, never guesses,
// and gives advice with every no. Proved on a table of machines: firmware device bound, without
// driver, switched off, absent, unlisted; memory larger than the partition or unknown; the
// partition on a removable or USB disk, or missing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/ReadinessCheck.h"

namespace hibernest {
namespace {

// A machine that is ready: the device bound and on, 8 GiB of memory, an 8 GB partition on
// an internal solid-state disk.
ReadinessInput ReadyMachine() {
  ReadinessInput input;
  input.Device.State = FirmwareDevice::Presence::Present;
  // With 15 the device counts as switched on. The table below sets 1 for a device switched off,
  // and removes the word to show that a missing status still answers yes.
  input.Device.Status = 15;
  input.Device.DriverBound = true;
  input.Device.Driver = "intel_rapid_start";
  input.Device.WakeupEnabled = true;
  // Both wake-up events are on. One of them is enough for a yes, and the minutes alone are not.
  input.Wakeup.Values = WakeupValues{kWakeOnTimer | kWakeOnLowBattery, 30};
  // Equal to the partition's SizeMB on purpose, so the ready machine sits exactly on the limit:
  // 8192 for 8192 is yes, and 8191 in a later row is no.
  input.PhysicalMemoryMB = 8192;
  HibernationPartitionFacts partition;
  partition.DiskIndex = 0;
  partition.PartNum = 4;
  partition.SizeMB = 8192;
  partition.Product = "SSD 1";
  // The first flag is removable, the second external. Both are known to be false here, which
  // differs from the empty value used for a disk of unknown bus.
  partition.Attachment = {false, false};
  partition.Kind = StorageKind::SolidState;
  input.Partition = partition;
  return input;
}

// "key=answer" for every item, in checklist order.
std::string Answers(const ReadinessReport& report) {
  // One string for the whole checklist lets a single comparison catch a wrong answer, a missing
  // item and a changed order, and a failure prints all answers side by side.
  std::string text;
  for (const CheckItem& item : report.Items) {
    // Whatever is neither Yes nor No reads as unknown.
    const char* answer = item.Answer == CheckAnswer::Yes  ? "yes"
                         : item.Answer == CheckAnswer::No ? "no"
                                                          : "unknown";
    // The blank goes before each entry but the first, so the expected strings need no trailing
    // blank.
    text += (text.empty() ? "" : " ") + item.Key + "=" + answer;
  }
  return text;
}

// A row tells only how its machine differs from the ready one, then the verdict and the answers
// expected after that change.
struct MachineCase {
  const char* name;
  // Edits the input in place, so facts it does not touch keep the values of the ready machine.
  std::function<void(ReadinessInput&)> change;
  bool ready;
  std::string answers;
};

class ReadinessCheckTest : public ::testing::TestWithParam<MachineCase> {};

TEST_P(ReadinessCheckTest, AnswersEveryItemAndDrawsTheVerdict) {
  // Built anew for each row, so a change made by one row cannot reach another.
  ReadinessInput input = ReadyMachine();
  GetParam().change(input);
  const ReadinessReport report = AssessReadiness(input);
  EXPECT_EQ(Answers(report), GetParam().answers);
  // The verdict does not follow from the answers alone. Unknown memory makes the machine not
  // ready, while a no for the driver, the wake-up settings or the solid-state disk leaves it
  // ready.
  EXPECT_EQ(report.Ready(), GetParam().ready);
  for (const CheckItem& item : report.Items) {
    if (item.Answer == CheckAnswer::No) {
      // The key names the item in a failure, since one row checks several items in this loop.
      EXPECT_FALSE(item.Advice.empty()) << item.Key;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Machines, ReadinessCheckTest,
    ::testing::Values(
        MachineCase{"Ready", [](ReadinessInput&) {}, true,
                    "firmwareDevice=yes driver=yes wakeup=yes rapidStartSettings=yes partition=yes "
                    "size=yes "
                    "fixedDisk=yes solidState=yes"},
        MachineCase{"DeviceWithoutDriverOnARotatingDisk",
                    [](ReadinessInput& in) {
                      // An unbound driver takes its name and the device's wake-up state with it.
                      // The driver itself then answers no, but the wake-up state answers unknown,
                      // as nothing could be read.
                      in.Device.DriverBound = false;
                      in.Device.Driver.clear();
                      in.Device.WakeupEnabled.reset();
                      // No values, only the reason they are missing. That makes the settings
                      // unknown, whereas values without any event would make them no.
                      in.Wakeup = {std::nullopt, WakeupProblem::NoDriver, {}};
                      // A second no in the same row: neither the missing driver nor the rotating
                      // disk is required, so the verdict stays ready.
                      in.Partition->Kind = StorageKind::Rotating;
                    },
                    true,
                    "firmwareDevice=yes driver=no wakeup=unknown rapidStartSettings=unknown "
                    "partition=yes size=yes "
                    "fixedDisk=yes solidState=no"},
        MachineCase{"DeviceWithoutStatusWord", [](ReadinessInput& in) { in.Device.Status.reset(); },
                    true,
                    "firmwareDevice=yes driver=yes wakeup=yes rapidStartSettings=yes partition=yes "
                    "size=yes "
                    "fixedDisk=yes solidState=yes"},
        MachineCase{
            "DeviceSwitchedOff", [](ReadinessInput& in) { in.Device.Status = 1; }, false,
            "firmwareDevice=no driver=yes wakeup=yes rapidStartSettings=yes partition=yes size=yes "
            "fixedDisk=yes solidState=yes"},
        MachineCase{"DeviceAbsent",
                    [](ReadinessInput& in) {
                      // Clears the driver facts too, which is why driver and wakeup answer unknown
                      // and not no.
                      in.Device = {};
                      // Has to follow the reset. An empty Device means the state is unknown, as
                      // the DeviceListUnreadable row shows, and only Absent turns firmwareDevice
                      // into a no.
                      in.Device.State = FirmwareDevice::Presence::Absent;
                      in.Wakeup = {std::nullopt, WakeupProblem::NoDevice, {}};
                    },
                    false,
                    "firmwareDevice=no driver=unknown wakeup=unknown rapidStartSettings=unknown "
                    "partition=yes size=yes "
                    "fixedDisk=yes solidState=yes"},
        MachineCase{"DeviceListUnreadable", [](ReadinessInput& in) { in.Device = {}; }, false,
                    "firmwareDevice=unknown driver=unknown wakeup=unknown rapidStartSettings=yes "
                    "partition=yes "
                    "size=yes fixedDisk=yes solidState=yes"},
        MachineCase{"NothingWakesTheSleepingMachine",
                    [](ReadinessInput& in) {
                      // The settings are readable but hold no event, so the answer is no rather
                      // than unknown. The 30 minutes do not help without the timer event, and the
                      // machine still counts as ready.
                      in.Wakeup.Values = WakeupValues{0, 30};
                    },
                    true,
                    "firmwareDevice=yes driver=yes wakeup=yes rapidStartSettings=no partition=yes "
                    "size=yes fixedDisk=yes solidState=yes"},
        MachineCase{
            "MemoryLargerThanThePartition", [](ReadinessInput& in) { in.PhysicalMemoryMB = 16384; },
            false,
            "firmwareDevice=yes driver=yes wakeup=yes rapidStartSettings=yes partition=yes size=no "
            "fixedDisk=yes solidState=yes"},
        MachineCase{
            "PartitionOneMBShort", [](ReadinessInput& in) { in.Partition->SizeMB = 8191; }, false,
            "firmwareDevice=yes driver=yes wakeup=yes rapidStartSettings=yes partition=yes size=no "
            "fixedDisk=yes solidState=yes"},
        MachineCase{"MemoryUnknown", [](ReadinessInput& in) { in.PhysicalMemoryMB = 0; }, false,
                    "firmwareDevice=yes driver=yes wakeup=yes rapidStartSettings=yes partition=yes "
                    "size=unknown "
                    "fixedDisk=yes solidState=yes"},
        MachineCase{"PartitionOnARemovableDisk",
                    [](ReadinessInput& in) {
                      // Removable alone is enough for a no. This item is required, so the verdict
                      // falls as well.
                      in.Partition->Attachment = {true, false};
                    },
                    false,
                    "firmwareDevice=yes driver=yes wakeup=yes rapidStartSettings=yes partition=yes "
                    "size=yes "
                    "fixedDisk=no solidState=yes"},
        MachineCase{"PartitionOnAUsbDisk",
                    [](ReadinessInput& in) {
                      // External alone is enough too, even though the disk does not call itself
                      // removable.
                      in.Partition->Attachment = {false, true};
                    },
                    false,
                    "firmwareDevice=yes driver=yes wakeup=yes rapidStartSettings=yes partition=yes "
                    "size=yes "
                    "fixedDisk=no solidState=yes"},
        MachineCase{"PartitionOnADiskOfUnknownBus",
                    [](ReadinessInput& in) {
                      // With nothing known against the disk, fixedDisk stays yes. An unknown kind
                      // is treated differently and gives unknown for solidState.
                      in.Partition->Attachment = {};
                      in.Partition->Kind = StorageKind::Unknown;
                    },
                    true,
                    "firmwareDevice=yes driver=yes wakeup=yes rapidStartSettings=yes partition=yes "
                    "size=yes "
                    "fixedDisk=yes solidState=unknown"},
        MachineCase{"NoPartition", [](ReadinessInput& in) { in.Partition.reset(); }, false,
                    "firmwareDevice=yes driver=yes wakeup=yes rapidStartSettings=yes partition=no "
                    "size=unknown "
                    "fixedDisk=unknown solidState=unknown"}),
    [](const ::testing::TestParamInfo<MachineCase>& param) { return param.param.name; });

TEST(ReadinessReportTest, TextAndJsonCarryTheAnswersAdviceAndFacts) {
  ReadinessInput input = ReadyMachine();
  // Twice the partition's 8192 MB, so the size item turns to no and its advice has to name 16384
  // as the new least size.
  input.PhysicalMemoryMB = 16384;
  // Takes the timer event away but keeps its 30 minutes. The text must then say timer off, while
  // the JSON still reports timerMinutes as 30.
  input.Wakeup.Values->Events = kWakeOnLowBattery;
  const ReadinessReport report = AssessReadiness(input);

  const std::string text = ReadinessText(report);
  // The blanks count: an answer in brackets is padded to ten characters, and the advice line is
  // indented by the same ten.
  EXPECT_NE(text.find("[no]      Partition at least as large as the installed memory: 8192 MB "
                      "for 16384 MB of memory\n          -> Delete it and create one of at "
                      "least 16384 MB"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[yes]     Device may wake the machine (for information): enabled\n"
                      "[yes]     Rapid Start wake-up settings (for information): timer off, low "
                      "battery on\n"),
            std::string::npos)
      << text;
  // The verdict must stand on a line of its own as the very last one.
  EXPECT_TRUE(text.ends_with("\nNot ready for Rapid Start.\n")) << text;

  const std::string json = ReadinessJson(report, input);
  // Pins the start of the object: the verdict comes before the checks, and the checks begin with
  // the firmware device.
  EXPECT_TRUE(
      json.starts_with("{\"ready\":false,\"checks\":[{\"name\":\"firmwareDevice\","
                       "\"answer\":\"yes\",\"required\":true,"))
      << json;
  // The raw facts close the object. The two braces end the partition and the whole, and one line
  // break follows.
  EXPECT_NE(json.find("\"firmwareDevice\":{\"state\":\"present\",\"status\":15,\"driverBound\":"
                      "true,\"driver\":\"intel_rapid_start\",\"wakeupEnabled\":true},"
                      "\"rapidStartSettings\":{\"readable\":true,\"timer\":false,"
                      "\"timerMinutes\":30,\"lowBattery\":true,\"reason\":\"\"},"
                      "\"physicalMemoryMB\":16384,"
                      "\"partition\":{\"diskIndex\":0,\"partNum\":4,\"sizeMB\":8192,\"product\":"
                      "\"SSD 1\",\"removable\":false,\"external\":false,\"storage\":"
                      "\"solidState\"}}\n"),
            std::string::npos)
      << json;

  // Zero stands for memory that could not be read. It shows up as null in the JSON, and in the
  // text as unknown with the reason below in brackets.
  input.PhysicalMemoryMB = 0;
  input.MemoryUnknownReason = "Failed to read the SMBIOS table x: No such file or directory";
  // However small the partition, without a known memory size there is nothing to compare it with,
  // so the answer must be unknown and not no.
  input.Partition->SizeMB = 2048;
  input.Device = {};
  input.Wakeup = {std::nullopt, WakeupProblem::NoDriver, {}};
  const ReadinessReport unknown = AssessReadiness(input);
  // The reason comes from the wake-up problem alone. It is given even though the device facts were
  // just cleared and say nothing about a driver.
  EXPECT_NE(ReadinessText(unknown).find(
                "[unknown] Rapid Start wake-up settings (for information): unknown: the system's "
                "Rapid Start driver is not bound to the firmware's device: load it with modprobe "
                "intel-rst\n"),
            std::string::npos)
      << ReadinessText(unknown);
  EXPECT_NE(ReadinessText(unknown).find(
                "[unknown] Partition at least as large as the installed memory: unknown: the "
                "installed memory cannot be read (Failed to read the SMBIOS table x: No such file "
                "or directory)\n"),
            std::string::npos)
      << ReadinessText(unknown);
  // Without a partition the JSON must carry null in its place, not an object of zeros. Unread
  // device facts are null as well, but the driver's name stays an empty string.
  input.Partition.reset();
  EXPECT_NE(ReadinessJson(AssessReadiness(input), input)
                .find("\"firmwareDevice\":{\"state\":\"unknown\",\"status\":null,\"driverBound\":"
                      "null,\"driver\":\"\",\"wakeupEnabled\":null},\"rapidStartSettings\":{"
                      "\"readable\":false,\"timer\":null,\"timerMinutes\":null,\"lowBattery\":"
                      "null,\"reason\":\"the system's Rapid Start driver is not bound to the "
                      "firmware's device: load it with modprobe intel-rst\"},"
                      "\"physicalMemoryMB\":null,\"partition\":null}"),
            std::string::npos);
}

}  // namespace
}  // namespace hibernest
