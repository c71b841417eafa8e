#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hibernest {

// The raw SMBIOS structure table, or why it could not be had.
struct SmbiosTableRead {
  std::optional<std::vector<std::uint8_t>> Table;  // the structures, without entry point
  std::string Message;                             // what failed, when Table is empty
  std::uint32_t ErrorCode = 0;                     // the system's number for the failure
};

// The machine's firmware tables.
class FirmwareTables {
 public:
  virtual ~FirmwareTables() = default;

  // Reads the whole SMBIOS structure table; a failure carries a message and a code.
  virtual SmbiosTableRead ReadSmbiosTable() = 0;
};

}  // namespace hibernest
