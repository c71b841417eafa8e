#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/CommandConsole.h"

namespace hibernest {

// Standard input from a list of lines; what is written is kept.
class FakeCommandConsole final : public CommandConsole {
 public:
  bool Terminal = false;
  std::deque<std::string> Input;
  std::string Out;
  std::string Error;

  bool InputIsTerminal() override { return Terminal; }
  std::optional<std::string> ReadLine() override {
    if (Input.empty()) return std::nullopt;
    std::string line = std::move(Input.front());
    Input.pop_front();
    return line;
  }
  void Write(std::string_view text) override { Out += text; }
  void WriteError(std::string_view text) override { Error += text; }
};

}  // namespace hibernest
