#pragma once

// A made-up sysfs tree in a scratch folder, laid out like the kernel's, for the tests of the
// adapters that read /sys: block devices with their device folders (behind a SATA port, a
// USB port, or none) and ACPI devices with their status, driver and wake-up files.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hibernest::testing {

// Device folders under devices/ of a disk on a SATA port and of one behind a USB port.
inline constexpr const char* kSataDevice = "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";
inline constexpr const char* kUsbDevice =
    "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0";

// The folder of the first Rapid Start device of AddAcpiDevice, where its driver's files lie.
inline constexpr const char* kRapidStartFolder = "devices/LNXSYSTM:00/LNXSYBUS:00/INT3392:00/";

class SysfsTree {
 public:
  SysfsTree();
  ~SysfsTree();
  SysfsTree(const SysfsTree&) = delete;
  SysfsTree& operator=(const SysfsTree&) = delete;

  // The folder that stands in for /sys.
  const std::string& Root() const { return Root_; }

  struct Disk {
    std::string Name;
    std::string Device = kSataDevice;  // empty: a virtual device without one (loop, md, ...)
    std::string Removable = "0";
    std::string Rotational = "0";
    bool Hidden = false;
  };
  // block/NAME, a link to devices/<Device>/block/NAME (devices/virtual/block/NAME without a
  // device), with removable, size, queue/rotational, hidden when asked, and device -> ../..
  SysfsTree& AddDisk(const Disk& disk);

  struct AcpiDevice {
    std::string Name = "INT3392:00";
    std::optional<std::string> Status = "15";  // nothing: no status file
    std::string Driver;                        // empty: none bound
    bool DriverOnPhysicalNode = false;         // bound to the platform device made for it
    std::optional<std::string> Wakeup;         // power/wakeup; nothing: no such file
    std::vector<std::pair<std::string, std::string>> Attributes;  // further files
  };
  // bus/acpi/devices/NAME, a link into devices/LNXSYSTM:00/LNXSYBUS:00/NAME.
  SysfsTree& AddAcpiDevice(const AcpiDevice& device);
  // An empty bus/acpi/devices: a machine whose firmware lists no such device.
  SysfsTree& AddAcpiBus();

  // Writes `content` to the file at `relative` under the root, making its folders.
  void Write(const std::string& relative, const std::string& content) const;
  // The content of the file at `relative` under the root; empty when there is none.
  std::string Read(const std::string& relative) const;
  // The Rapid Start driver's files wakeup_events and wakeup_time, one after the other.
  std::string RapidStartFiles() const;

 private:
  void Link(const std::string& relative, const std::string& target) const;

  std::string Root_;
};

}  // namespace hibernest::testing
