// libFuzzer target of the SMBIOS table reader: any bytes give modules or an
// error with its code (never both, never neither code nor text), never a read
// outside the table (AddressSanitizer watches a copy of exactly its size).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "system/SmbiosTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> table(data, data + size);
  const hibernest::MemoryModuleList list =
      hibernest::ReadMemoryModules(std::span<const std::uint8_t>(table.data(), table.size()));
  if (list.Error.empty() != (list.ErrorCode == 0)) __builtin_trap();
  if (!list.Error.empty() && !list.Modules.empty()) __builtin_trap();
  return 0;
}
