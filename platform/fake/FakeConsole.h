#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ConsoleOutput.h"

namespace hibernest {

// A console in memory: keeps every piece of text with the attribute it was
// written in, so tests can read rows and colours back.
class FakeConsole final : public ConsoleOutput {
 public:
  struct Piece {
    std::uint16_t attribute;
    std::string text;
  };

  bool Open() override;
  void Close() override;
  void WriteText(std::string_view text) override;
  std::optional<std::uint16_t> TextAttribute() override;
  void SetTextAttribute(std::uint16_t attribute) override;

  // Everything written, split into rows at the line breaks.
  std::vector<std::string> Rows() const;

  bool CanOpen = true;
  bool CanReadAttribute = true;
  std::uint16_t Attribute = 7;
  int OpenCount = 0;
  int CloseCount = 0;
  std::vector<Piece> Pieces;
};

}  // namespace hibernest
