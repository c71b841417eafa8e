#pragma once

#include <string>

#include "platform/DiskAccess.h"

namespace hibernest {

// Disk access whose answer the test sets; counts how often the user was asked again.
class FakeDiskAccess final : public DiskAccess {
 public:
  std::string Refused;           // empty: granted
  bool GrantOnAskAgain = false;  // what the next AskAgain answers
  int AskedAgain = 0;

  std::string Refusal() override { return Refused; }
  bool AskAgain() override {
    ++AskedAgain;
    if (GrantOnAskAgain) Refused.clear();
    return Refused.empty();
  }
};

}  // namespace hibernest
