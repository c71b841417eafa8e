#pragma once

#include <cstddef>
#include <string>

#include "platform/FirmwareTables.h"

namespace hibernest {

// The SMBIOS structure table as the kernel exports it, or a raw table file in
// the same format (given with --smbios, for tests and demos).
class LinuxFirmwareTables final : public FirmwareTables {
 public:
  static constexpr const char* kFirmwarePath = "/sys/firmware/dmi/tables/DMI";
  // Tables larger than this are refused: no firmware writes one.
  static constexpr std::size_t kMaxTableSize = 16u << 20;

  // `tableFile` replaces the firmware's table; empty means the firmware's own.
  explicit LinuxFirmwareTables(std::string tableFile = {});

  // Failures carry the errno value as their code.
  SmbiosTableRead ReadSmbiosTable() override;

 private:
  std::string Path_;
};

}  // namespace hibernest
