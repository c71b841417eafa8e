// The Linux readiness facts: the Rapid Start device as sysfs lists it (present and bound, bound
// through its platform device, without driver, switched off, absent, no ACPI list at all) and
// a drive's attachment (SATA, USB, removable, virtual, image file). Proved on made-up sysfs trees.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/linux/LinuxReadinessFacts.h"
#include "platform/linux/SysfsBlock.h"
#include "platform/tests/SysfsTree.h"

namespace hibernest {
namespace {

using testing::SysfsTree;
using Presence = FirmwareDevice::Presence;

// A Rapid Start device named `name` with status `status`, bound to `driver` when it is not empty.
SysfsTree::AcpiDevice Device(const std::string& name, std::optional<std::string> status,
                             const std::string& driver = "") {
  SysfsTree::AcpiDevice device;
  device.Name = name;
  device.Status = std::move(status);
  device.Driver = driver;
  return device;
}

SysfsTree::Disk Disk(const std::string& name, const std::string& device,
                     const std::string& removable = "0") {
  SysfsTree::Disk disk;
  disk.Name = name;
  disk.Device = device;
  disk.Removable = removable;
  return disk;
}

TEST(LinuxReadinessFactsTest, DeviceBoundToItsDriver) {
  SysfsTree sys;
  SysfsTree::AcpiDevice bound = Device("INT3392:00", "15", "intel_rapid_start");
  bound.Wakeup = "enabled";
  sys.AddAcpiDevice(bound);
  const FirmwareDevice device = LinuxReadinessFacts(sys.Root()).RapidStartDevice();
  EXPECT_EQ(device.State, Presence::Present);
  EXPECT_EQ(device.Status, 15u);
  EXPECT_EQ(device.DriverBound, true);
  EXPECT_EQ(device.Driver, "intel_rapid_start");
  EXPECT_EQ(device.WakeupEnabled, true);
}

TEST(LinuxReadinessFactsTest, DeviceWithoutDriverOrStatusAndOnlyTheFirstInstanceCounts) {
  SysfsTree sys;
  // The second instance has a driver; the first, without one and without a status file, answers.
  SysfsTree::AcpiDevice first = Device("INT3392:00", std::nullopt);
  first.Wakeup = "disabled";
  sys.AddAcpiDevice(Device("INT3392:01", "15", "intel_rapid_start"))
      .AddAcpiDevice(first)
      .AddAcpiDevice(Device("PNP0C0A:00", "31", "battery"));
  const FirmwareDevice device = LinuxReadinessFacts(sys.Root()).RapidStartDevice();
  EXPECT_EQ(device.State, Presence::Present);
  EXPECT_EQ(device.Status, std::nullopt);
  EXPECT_EQ(device.DriverBound, false);
  EXPECT_EQ(device.Driver, "");
  EXPECT_EQ(device.WakeupEnabled, false);
}

TEST(LinuxReadinessFactsTest, DriverOfThePlatformDeviceCountsAsBound) {
  SysfsTree sys;
  SysfsTree::AcpiDevice switchedOff = Device("INT3392:00", "0", "intel_rst");
  switchedOff.DriverOnPhysicalNode = true;
  sys.AddAcpiDevice(switchedOff);
  const FirmwareDevice device = LinuxReadinessFacts(sys.Root()).RapidStartDevice();
  EXPECT_EQ(device.Status, 0u);  // present in the list, switched off by the firmware
  EXPECT_EQ(device.DriverBound, true);
  EXPECT_EQ(device.Driver, "intel_rst");
  EXPECT_EQ(device.WakeupEnabled, std::nullopt);  // no power/wakeup: not said
}

TEST(LinuxReadinessFactsTest, AbsentWhenTheListLacksItUnknownWithoutAList) {
  SysfsTree withList;
  withList.AddAcpiBus().AddAcpiDevice(Device("INT33A0:00", "15"));  // another Intel device
  EXPECT_EQ(LinuxReadinessFacts(withList.Root()).RapidStartDevice().State, Presence::Absent);

  SysfsTree withoutList;
  const FirmwareDevice device = LinuxReadinessFacts(withoutList.Root()).RapidStartDevice();
  EXPECT_EQ(device.State, Presence::Unknown);
  EXPECT_EQ(device.DriverBound, std::nullopt);
}

TEST(LinuxReadinessFactsTest, AttachmentOfDrives) {
  SysfsTree sys;
  sys.AddDisk(Disk("sda", testing::kSataDevice))
      .AddDisk(Disk("sdb", testing::kUsbDevice))
      .AddDisk(Disk("sdc", testing::kUsbDevice, "1"))
      .AddDisk(Disk("mmcblk0", "platform/80860F14:00/mmc_host/mmc0/mmc0:0001", "1"))
      .AddDisk(Disk("loop0", ""));
  LinuxReadinessFacts facts(sys.Root());
  struct Case {
    std::string path;
    std::optional<bool> removable;
    std::optional<bool> external;
  };
  const std::vector<Case> cases = {
      {"/dev/sda", false, false},
      {"/dev/sdb", false, true},  // a USB disk that reports fixed media
      {"/dev/sdc", true, true},
      {"/dev/mmcblk0", true, false},
      {"/dev/loop0", false, std::nullopt},  // no bus at all
      {"/dev/sdz", std::nullopt, std::nullopt},
      {sys.Root() + "/disk.img", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const DriveAttachment attachment = facts.AttachmentOf(c.path);
    EXPECT_EQ(attachment.Removable, c.removable) << c.path;
    EXPECT_EQ(attachment.External, c.external) << c.path;
  }
}

// An attribute that opens and then fails its read, as one of a device that goes away meanwhile
// answers ENODEV, is no answer: the reader of a device list went down on such a read before.
// A folder opens and fails its read the same way (EISDIR).
TEST(LinuxReadinessFactsTest, AnAttributeThatFailsItsReadIsNoAnswer) {
  EXPECT_EQ(sysfs::ReadAttribute("/"), std::nullopt);
  EXPECT_EQ(sysfs::ReadAttribute("/nonexistent/attribute"), std::nullopt);
  EXPECT_EQ(sysfs::ReadAttribute("/proc/sys/kernel/ostype"), "Linux");
}

}  // namespace
}  // namespace hibernest
