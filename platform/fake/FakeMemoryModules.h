#pragma once

#include <cstddef>

#include "platform/MemoryModules.h"

namespace hibernest {

// Hands out the answer the test set, whole: it keeps to no limit, so the code
// under test must. Remembers the limit it was asked with and counts the reads.
class FakeMemoryModules final : public MemoryModules {
 public:
  MemoryModuleRead ReadModules(std::size_t maxModules) override {
    ++Reads;
    AskedFor = maxModules;
    return Answer;
  }

  MemoryModuleRead Answer;
  std::size_t AskedFor = 0;
  int Reads = 0;
};

}  // namespace hibernest
