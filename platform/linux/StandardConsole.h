#pragma once

#include "platform/CommandConsole.h"

namespace hibernest {

// The process's standard input, output and error.
class StandardConsole final : public CommandConsole {
 public:
  bool InputIsTerminal() override;
  std::optional<std::string> ReadLine() override;
  void Write(std::string_view text) override;
  void WriteError(std::string_view text) override;
};

}  // namespace hibernest
