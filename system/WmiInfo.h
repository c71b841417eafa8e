#pragma once

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>

#include "platform/MemoryModules.h"

namespace hibernest {

// The installed memory, from the memory modules the system lists.
// One shared instance; the modules port and the output stream are taken from
// the first GetInstance.
class TWmiInfo {
 public:
  static TWmiInfo& GetInstance(MemoryModules& modules, std::ostream& out = std::cout);
  static void ReleaseInstance();

  // Installed memory in MB: the sum of the DIMM and SODIMM modules among the
  // first 256, each truncated to whole MB, as the low 32 bits of the total.
  // Writes each module's properties to the output stream. 0 when the modules
  // cannot be read (reported to the log and the output stream), or when no
  // module is counted.
  std::uint32_t GetPhysicalMemorySize();

  TWmiInfo(const TWmiInfo&) = delete;
  TWmiInfo& operator=(const TWmiInfo&) = delete;

 private:
  TWmiInfo(MemoryModules& modules, std::ostream& out);

  void ReportFailure(const MemoryModuleRead& read);
  void WriteModule(const MemoryModule& module, std::int64_t megabytes);

  MemoryModules& Modules_;
  std::ostream& Out_;

  static TWmiInfo* Instance_;
};

// Modules read at most, and the form factors counted.
constexpr std::size_t kMaxMemoryModules = 256;
constexpr std::uint16_t kFormFactorDimm = 8;
constexpr std::uint16_t kFormFactorSodimm = 12;

}  // namespace hibernest
