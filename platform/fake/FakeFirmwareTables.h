#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/FirmwareTables.h"

namespace hibernest {

// Hands out the table the test built, or the failure it chose; counts the reads.
class FakeFirmwareTables final : public FirmwareTables {
 public:
  SmbiosTableRead ReadSmbiosTable() override {
    ++Reads;
    if (!Failure.empty()) return {std::nullopt, Failure, FailureCode};
    return {Table, {}, 0};
  }

  std::vector<std::uint8_t> Table;
  std::string Failure;  // set to make the read fail with this message
  std::uint32_t FailureCode = 0;
  int Reads = 0;
};

}  // namespace hibernest
