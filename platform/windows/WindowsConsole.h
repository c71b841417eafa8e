#pragma once

#include <cstdint>

#include "platform/ConsoleOutput.h"
#include "platform/windows/UniqueHandle.h"

namespace hibernest {

// The debug log's console window: the process allocates a console of its own
// (or keeps the one it was started in), writes to its screen buffer in UTF-16
// and colours the text with the console's character attributes.
class WindowsConsole final : public ConsoleOutput {
 public:
  bool Open() override;
  void Close() override;
  void WriteText(std::string_view text) override;
  std::optional<std::uint16_t> TextAttribute() override;
  void SetTextAttribute(std::uint16_t attribute) override;

 private:
  UniqueHandle Output_;
  bool Allocated_ = false;  // the console is ours, and goes with Close
};

}  // namespace hibernest
