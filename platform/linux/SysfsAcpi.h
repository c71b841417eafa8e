#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace hibernest::sysfs {

// The ACPI hardware ID of the firmware's Rapid Start device.
inline constexpr const char* kRapidStartHardwareId = "INT3392";

// The first ACPI device of a hardware ID, by its sysfs name ("<ID>:<instance>").
struct AcpiDeviceLookup {
  bool Listed = false;  // whether sysRoot/bus/acpi/devices could be read at all
  std::string Folder;   // the device's folder; empty when the list holds none
};
AcpiDeviceLookup FirstAcpiDevice(const std::string& sysRoot, const std::string& hardwareId);

// The device's _STA word as sysfs writes it, in decimal; nothing without a readable status file.
std::optional<std::uint32_t> AcpiStatus(const std::string& deviceFolder);

// The name of the driver bound to the device itself or to the platform device made for it
// (its physical_node); nothing when none is.
std::optional<std::string> AcpiBoundDriver(const std::string& deviceFolder);

}  // namespace hibernest::sysfs
