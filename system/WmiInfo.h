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
  // The same with the log for output: what the query reads goes to the log only
  // (the command line, whose standard error carries warnings and reasons only).
  static TWmiInfo& GetLoggingInstance(MemoryModules& modules);
  static void ReleaseInstance();

  // Installed memory in MB: the sum of the DIMM and SODIMM modules among the
  // first 256, each truncated to whole MB, as the low 32 bits of the total.
  // Writes each module's properties to the output stream. 0 when the modules
  // cannot be read (reported to the log and the output stream), or when no
  // module is counted.
  std::uint32_t GetPhysicalMemorySize();
  // Why the last query found no memory: the failed step's message, or that no
  // module was counted; empty when it found some.
  const std::string& UnknownReason() const { return UnknownReason_; }

  TWmiInfo(const TWmiInfo&) = delete;
  TWmiInfo& operator=(const TWmiInfo&) = delete;

 private:
  TWmiInfo(MemoryModules& modules, std::ostream* out);

  void ReportFailure(const MemoryModuleRead& read);
  void WriteModule(const MemoryModule& module, std::int64_t megabytes);
  // A line of what the query reads: to the output stream, or without one to the log.
  void Say(const std::string& line);

  MemoryModules& Modules_;
  std::ostream* Out_;  // nothing: the log is the output
  std::string UnknownReason_;

  static TWmiInfo* Instance_;
};

// Modules read at most, and the form factors counted.
constexpr std::size_t kMaxMemoryModules = 256;
constexpr std::uint16_t kFormFactorDimm = 8;
constexpr std::uint16_t kFormFactorSodimm = 12;

}  // namespace hibernest
