#pragma once

#include "platform/SystemVersion.h"

namespace hibernest {

// Reports the record the test chose; counts the reads.
class FakeSystemVersion final : public SystemVersion {
 public:
  VersionRecord ReadVersion() override {
    ++Reads;
    return Record;
  }

  VersionRecord Record;
  int Reads = 0;
};

}  // namespace hibernest
