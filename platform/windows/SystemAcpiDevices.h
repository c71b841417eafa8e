#pragma once

#include "platform/windows/AcpiDevices.h"

namespace hibernest {

// The ACPI devices of the running system: SetupDiGetClassDevsW over the "ACPI"
// enumerator, each device's hardware IDs and service from its registry
// properties, and its node status from CM_Get_DevNode_Status.
//
// Only present devices are listed (DIGCF_PRESENT). The system keeps the node of
// a device it once saw after the firmware stops describing it (Rapid Start
// switched off in the firmware setup); such a node says nothing about this
// start, and counting it would report a switched-off device as there.
class SystemAcpiDevices final : public AcpiDevices {
 public:
  std::optional<std::vector<AcpiDeviceRecord>> List() override;
};

}  // namespace hibernest
