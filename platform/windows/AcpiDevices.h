#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hibernest {

// One device that the firmware's ACPI tables describe, as the system's device
// installation functions list it.
struct AcpiDeviceRecord {
  std::vector<std::string> HardwareIds;  // in the system's order, e.g. "ACPI\PNP0C0A", "*PNP0C0A"
  std::string Service;                   // the function driver's service; empty when none
  // The device node's DN_* flags; nothing when the system did not answer for the node.
  std::optional<std::uint32_t> NodeStatus;
};

// The system calls the Windows readiness adapter makes to find firmware
// devices, and nothing else. Replaced in tests by a fixed list.
class AcpiDevices {
 public:
  virtual ~AcpiDevices() = default;

  // The present devices of the ACPI enumerator; nothing when they cannot be listed.
  virtual std::optional<std::vector<AcpiDeviceRecord>> List() = 0;
};

}  // namespace hibernest
