#pragma once

#include <cstdint>

#include "platform/ConsoleOutput.h"

namespace hibernest {

// The debug log's console on Linux: the terminal on standard error. Colours
// become ANSI escape sequences on a terminal and are left out anywhere else.
class TerminalConsole final : public ConsoleOutput {
 public:
  explicit TerminalConsole(int fd = 2);

  bool Open() override;
  void Close() override;
  void WriteText(std::string_view text) override;
  std::optional<std::uint16_t> TextAttribute() override;
  void SetTextAttribute(std::uint16_t attribute) override;

 private:
  int Fd_;
  bool IsTerminal_ = false;
  std::uint16_t Attribute_ = 7;
};

}  // namespace hibernest
