#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hibernest {

// One installed memory module, with the properties a physical-memory query reports.
struct MemoryModule {
  std::string BankLabel;
  std::uint16_t FormFactor = 0;  // 8 DIMM, 12 SODIMM, 0 unknown (the CIM numbering)
  std::string Capacity;          // bytes as decimal text; empty when the system does not know
  std::string Caption = "Physical Memory";
  std::string CreationClassName = "Win32_PhysicalMemory";
  std::optional<std::uint16_t> DataWidth;  // bits; nothing when unknown
  std::string Description = "Physical Memory";
};

// The memory modules the system lists, or the step that failed.
struct MemoryModuleRead {
  // The line for standard output once the system's list was reached (the table
  // read, the management namespace connected); empty when it never was. A
  // later step can still fail.
  std::string Reached{};
  std::vector<MemoryModule> Modules{};  // in the system's order; empty on failure
  std::string Error{};                  // the failed step's message; empty on success
  std::uint32_t ErrorCode = 0;          // the system's code for the failure
  // Standard output's name for the code after the message; the log always says
  // "Error code". The management service's locator step says "Err code".
  std::string OutputCodeName = "Error code";
};

// The machine's installed memory modules.
class MemoryModules {
 public:
  virtual ~MemoryModules() = default;

  // Reads at most `maxModules` modules; a failure carries its message and code.
  virtual MemoryModuleRead ReadModules(std::size_t maxModules) = 0;
};

}  // namespace hibernest
