#pragma once

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>

namespace hibernest {

class FirmwareTables;

// The installed memory, read from the memory modules the firmware lists.
// One shared instance; the tables port and the output stream are taken from
// the first GetInstance.
class TWmiInfo {
 public:
  static TWmiInfo& GetInstance(FirmwareTables& tables, std::ostream& out = std::cout);
  static void ReleaseInstance();

  // Installed memory in MB: the sum of the DIMM and SODIMM modules among the
  // first 256, each truncated to whole MB, as the low 32 bits of the total.
  // Writes each module's properties to the output stream. 0 when the table
  // cannot be read or is malformed (reported to the log and the output
  // stream), or when no module is counted.
  std::uint32_t GetPhysicalMemorySize();

  TWmiInfo(const TWmiInfo&) = delete;
  TWmiInfo& operator=(const TWmiInfo&) = delete;

 private:
  TWmiInfo(FirmwareTables& tables, std::ostream& out);

  void ReportFailure(const std::string& message, std::uint32_t code);

  FirmwareTables& Tables_;
  std::ostream& Out_;

  static TWmiInfo* Instance_;
};

// Modules read at most, and the form factors counted.
constexpr std::size_t kMaxMemoryModules = 256;
constexpr std::uint16_t kFormFactorDimm = 8;
constexpr std::uint16_t kFormFactorSodimm = 12;

}  // namespace hibernest
