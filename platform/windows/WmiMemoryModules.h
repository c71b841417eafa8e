#pragma once

#include <string>

#include "platform/MemoryModules.h"

namespace hibernest {

// The installed memory modules as the management service (WMI) lists them:
// the Win32_PhysicalMemory instances of root\cimv2, read over COM on the
// calling thread. COM is set up and torn down within each read; no COM object
// outlives it. The process's default COM security is set on the first read;
// a later read finds it set (RPC_E_TOO_LATE) and goes on with it.
class WmiMemoryModules final : public MemoryModules {
 public:
  static constexpr const char* kNamespace = "root\\cimv2";
  static constexpr const char* kQuery = "SELECT * FROM Win32_PhysicalMemory";

  // Another namespace or query only where a test makes a step fail.
  explicit WmiMemoryModules(std::string nameSpace = kNamespace, std::string query = kQuery);

  // Failures carry the failing call's HRESULT.
  MemoryModuleRead ReadModules(std::size_t maxModules) override;

 private:
  std::string Namespace_;
  std::string Query_;
};

}  // namespace hibernest
