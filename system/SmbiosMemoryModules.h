#pragma once

#include "platform/MemoryModules.h"

namespace hibernest {

class FirmwareTables;

// The memory modules listed in the firmware's SMBIOS table (its memory
// devices), where the system hands over the raw table rather than the modules.
class SmbiosMemoryModules final : public MemoryModules {
 public:
  explicit SmbiosMemoryModules(FirmwareTables& tables);

  // Reads the table anew on every call. A malformed table gives no modules.
  MemoryModuleRead ReadModules(std::size_t maxModules) override;

 private:
  FirmwareTables& Tables_;
};

}  // namespace hibernest
