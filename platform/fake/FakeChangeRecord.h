#pragma once

#include <string>
#include <vector>

#include "platform/ChangeRecord.h"

namespace hibernest {

// The note in memory; every note written is kept, in order.
class FakeChangeRecord final : public ChangeRecord {
 public:
  std::string Read() override { return Note; }
  std::string Write(const std::string& note) override {
    if (!Failure.empty()) return Failure;
    Note = note;
    Written.push_back(note);
    return {};
  }
  std::string Clear() override {
    if (!Failure.empty()) return Failure;
    Note.clear();
    ++Clears;
    return {};
  }

  std::string Note;
  std::string Failure;  // what Write and Clear answer instead, the note unchanged
  std::vector<std::string> Written;
  int Clears = 0;
};

}  // namespace hibernest
