#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/MemoryModules.h"

namespace hibernest {

// The memory modules of a table, or where the table is broken.
struct MemoryModuleList {
  std::vector<MemoryModule> Modules;
  std::string Error;            // empty when the table was read to its end
  std::uint32_t ErrorCode = 0;  // non-zero exactly when Error is set
};

// Error code of a table that is cut short or whose structures do not fit together.
constexpr std::uint32_t SmbiosMalformedCode = 74;  // EBADMSG

// SMBIOS structure type of a memory device.
constexpr std::uint8_t SmbiosMemoryDevice = 17;

// Reads every memory device (SMBIOS type 17) that holds a module, in table order.
// Empty slots are left out. Never reads outside `table`; a malformed table yields
// no modules and an error naming the offset of the broken structure.
MemoryModuleList ReadMemoryModules(std::span<const std::uint8_t> table);

// The CIM form factor for a memory device's SMBIOS form factor byte.
std::uint16_t CimFormFactor(std::uint8_t smbiosFormFactor);

}  // namespace hibernest
