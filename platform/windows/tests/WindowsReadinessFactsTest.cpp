// The Windows readiness adapter finds the Rapid Start device among ACPI device lists made up for
// each case and in Wine's real one, and reads drive attachments through a recording seam.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h, whose types they use
#include <cfgmgr32.h>
#include <winioctl.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/DiskRequestBuffers.h"
#include "platform/windows/SystemAcpiDevices.h"
#include "platform/windows/SystemDeviceRequests.h"
#include "platform/windows/WindowsReadinessFacts.h"
#include "platform/windows/tests/RecordingDeviceRequests.h"

namespace hibernest {
namespace {

using ::testing::AnyOf;
using ::testing::ElementsAre;
using Bytes = std::vector<std::uint8_t>;
using Presence = FirmwareDevice::Presence;

// The status of a healthy, working device. The cases need DN_DRIVER_LOADED and DN_STARTED together
// for a bound driver: DriverLoadedButNotStarted keeps the first, lacks the second, and expects
// false.
constexpr std::uint32_t kRunning = DN_DRIVER_LOADED | DN_STARTED | DN_ENUM_LOADED;
const AcpiDeviceRecord kBattery{{"ACPI\\PNP0C0A", "*PNP0C0A"}, "CmBatt", kRunning};
// One digit more than the Rapid Start ID: a different device, never taken for it.
const AcpiDeviceRecord kLookalike{{"ACPI\\INT33920", "*INT33920"}, "other", kRunning};

// One device list and what must be read from it. A missing list and an empty one differ: nullopt
// means the listing failed and gives Unknown, while an empty vector is a real answer and gives
// Absent.
struct DeviceCase {
  // Becomes the suffix of the test's name through the lambda at the end of the table, so it must
  // be unique there and hold only letters, digits or underscores.
  const char* name;
  std::optional<std::vector<AcpiDeviceRecord>> devices;
  Presence state;
  // Three answers: true for a started driver, false for a present device without one, and nothing
  // when the device is not found or its node status is unknown.
  std::optional<bool> driverBound;
  // Filled only when driverBound is true. A record may name "rapidstart" and still expect an empty
  // string here, as in DriverLoadedButNotStarted and NodeStatusUnanswered.
  std::string driver;
};

class RapidStartAmongDevices : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(RapidStartAmongDevices, GivesPresenceAndDriver) {
  const DeviceCase& c = GetParam();
  // A static call on a plain list, so no case depends on the machine's own devices.
  const FirmwareDevice device = WindowsReadinessFacts::RapidStartDeviceAmong(c.devices);
  EXPECT_EQ(device.State, c.state);
  EXPECT_EQ(device.DriverBound, c.driverBound);
  EXPECT_EQ(device.Driver, c.driver);
  // Windows reports neither the firmware's status word nor the device's wake-up setting.
  EXPECT_EQ(device.Status, std::nullopt);
  EXPECT_EQ(device.WakeupEnabled, std::nullopt);
}

// Either form of the ID is enough by itself, in upper or lower case. With two matching records the
// first decides: in FirstOfTwo its status 0 and empty driver give present but not bound, although
// the second one is running.
INSTANTIATE_TEST_SUITE_P(
    WindowsReadinessFacts, RapidStartAmongDevices,
    ::testing::Values(
        DeviceCase{
            "StartedWithItsDriver",
            std::vector{kBattery,
                        AcpiDeviceRecord{{"ACPI\\INT3392", "*INT3392"}, "rapidstart", kRunning}},
            Presence::Present, true, "rapidstart"},
        DeviceCase{"PresentWithoutDriver",
                   std::vector{AcpiDeviceRecord{{"ACPI\\INT3392", "*INT3392"}, "", DN_HAS_PROBLEM}},
                   Presence::Present, false, ""},
        DeviceCase{"DriverLoadedButNotStarted",
                   std::vector{AcpiDeviceRecord{
                       {"ACPI\\INT3392"}, "rapidstart", DN_DRIVER_LOADED | DN_HAS_PROBLEM}},
                   Presence::Present, false, ""},
        DeviceCase{"NodeStatusUnanswered",
                   std::vector{AcpiDeviceRecord{{"ACPI\\INT3392"}, "rapidstart", std::nullopt}},
                   Presence::Present, std::nullopt, ""},
        DeviceCase{"IdInOtherCase",
                   std::vector{AcpiDeviceRecord{{"acpi\\int3392"}, "rapidstart", kRunning}},
                   Presence::Present, true, "rapidstart"},
        DeviceCase{"OnlyTheCompatibleForm",
                   std::vector{AcpiDeviceRecord{{"*Int3392"}, "rapidstart", kRunning}},
                   Presence::Present, true, "rapidstart"},
        DeviceCase{"FirstOfTwo",
                   std::vector{AcpiDeviceRecord{{"ACPI\\INT3392"}, "", 0},
                               AcpiDeviceRecord{{"ACPI\\INT3392"}, "rapidstart", kRunning}},
                   Presence::Present, false, ""},
        DeviceCase{"Absent", std::vector{kBattery, kLookalike}, Presence::Absent, std::nullopt, ""},
        DeviceCase{"NoAcpiDevices", std::vector<AcpiDeviceRecord>{}, Presence::Absent, std::nullopt,
                   ""},
        DeviceCase{"ListFailed", std::nullopt, Presence::Unknown, std::nullopt, ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(WindowsReadinessFacts, WinesOwnDeviceListHoldsNoRapidStartDevice) {
  SystemAcpiDevices acpi;
  SystemDeviceRequests requests;
  WindowsReadinessFacts facts(acpi, requests);
  // A list without the device gives Absent and a list that could not be read gives Unknown, so
  // both are accepted. Present would mean that some other device was taken for it.
  EXPECT_THAT(facts.RapidStartDevice().State, AnyOf(Presence::Absent, Presence::Unknown));
  // A drive that does not exist opens nothing: every fact unknown.
  const DriveAttachment missing = facts.AttachmentOf("\\\\.\\PhysicalDrive99");
  EXPECT_EQ(missing.Removable, std::nullopt);
  EXPECT_EQ(missing.External, std::nullopt);
}

// A STORAGE_DEVICE_DESCRIPTOR answer, cut to `size` bytes when given.
Bytes DescriptorAnswer(BOOLEAN removable, STORAGE_BUS_TYPE bus,
                       std::optional<std::size_t> size = std::nullopt) {
  // The fixed part ends where the raw properties begin, at byte 36. sizeof would also count the
  // one-byte array and its padding, 40 in all, which a drive without raw properties need not send.
  constexpr std::size_t kFixed = offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties);
  STORAGE_DEVICE_DESCRIPTOR header{};
  // Stays at the full length even when the answer is cut below, so a short answer still claims to
  // be whole and only the count of bytes received shows the cut.
  header.Size = kFixed;
  header.RemovableMedia = removable;
  header.BusType = bus;
  Bytes bytes(kFixed);
  std::memcpy(bytes.data(), &header, kFixed);
  // Without a size this changes nothing; a smaller one drops bytes from the end.
  bytes.resize(size.value_or(kFixed));
  return bytes;
}

struct AttachmentCase {
  const char* name;
  Bytes answer;  // empty: the drive refuses the query
  std::optional<bool> removable;
  // Follows the bus and not the removable flag: a USB hard disk is external but not removable, an
  // SD card removable but not external.
  std::optional<bool> external;
};

class AttachmentFromDescriptor : public ::testing::TestWithParam<AttachmentCase> {};

TEST_P(AttachmentFromDescriptor, AsksWithoutAccessRightsAndReadsTheAnswer) {
  const AttachmentCase& c = GetParam();
  const std::string path = "\\\\.\\PhysicalDrive1";
  RecordingDeviceRequests requests;
  auto& drive = requests.At(path);
  if (c.answer.empty()) {
    // A refusal is set up as a failed request, which is not the same as a request that succeeds
    // with no bytes.
    drive.Refused.push_back(IOCTL_STORAGE_QUERY_PROPERTY);
  } else {
    drive.Answers[IOCTL_STORAGE_QUERY_PROPERTY] = c.answer;
  }
  drive.DeniedAccess = GENERIC_READ | GENERIC_WRITE;  // an unelevated user
  // Only fills the constructor's first parameter; the test never asks for the Rapid Start device.
  SystemAcpiDevices unused;
  WindowsReadinessFacts facts(unused, requests);

  const DriveAttachment attachment = facts.AttachmentOf(path);
  EXPECT_EQ(attachment.Removable, c.removable);
  EXPECT_EQ(attachment.External, c.external);
  // The whole conversation, in order: opened with no access rights, asked once, closed. It is the
  // same for a refused or short answer, so the handle must be closed on those paths too.
  EXPECT_THAT(requests.Calls,
              ElementsAre("Open " + path + " none", "QUERY_PROPERTY 1024", "Close " + path));
  EXPECT_THAT(requests.Inputs[IOCTL_STORAGE_QUERY_PROPERTY], ElementsAre(DeviceDescriptorQuery()));
}

// AnswerCutShort gives 35 of the 36 bytes. The removable flag and the bus type lie wholly within
// them, yet both facts must stay unknown: a partial descriptor is not read at all.
INSTANTIATE_TEST_SUITE_P(
    WindowsReadinessFacts, AttachmentFromDescriptor,
    ::testing::Values(
        AttachmentCase{"FixedSataDisk", DescriptorAnswer(FALSE, BusTypeSata), false, false},
        AttachmentCase{"UsbStick", DescriptorAnswer(TRUE, BusTypeUsb), true, true},
        AttachmentCase{"UsbHardDisk", DescriptorAnswer(FALSE, BusTypeUsb), false, true},
        AttachmentCase{"SdCard", DescriptorAnswer(TRUE, BusTypeSd), true, false},
        AttachmentCase{
            "AnswerCutShort",
            DescriptorAnswer(TRUE, BusTypeUsb,
                             offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties) - 1),
            std::nullopt, std::nullopt},
        AttachmentCase{"QueryRefused", {}, std::nullopt, std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(WindowsReadinessFacts, ADriveThatDoesNotOpenHasNoKnownAttachment) {
  RecordingDeviceRequests requests;
  SystemAcpiDevices unused;
  WindowsReadinessFacts facts(unused, requests);

  const DriveAttachment attachment = facts.AttachmentOf("\\\\.\\PhysicalDrive7");
  EXPECT_EQ(attachment.Removable, std::nullopt);
  EXPECT_EQ(attachment.External, std::nullopt);
  // After a failed open there is neither a query nor a close, since there is no handle to use or
  // give back.
  EXPECT_THAT(requests.Calls, ElementsAre("Open \\\\.\\PhysicalDrive7 none: not found"));
  EXPECT_EQ(requests.OpenHandles(), 0u);
}

}  // namespace
}  // namespace hibernest
