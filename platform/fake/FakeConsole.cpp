/*
 * Keeps written text together with the attribute in force at that moment, and rebuilds rows from
 * those pieces on request.
 */
#include "platform/fake/FakeConsole.h"

namespace hibernest {

bool FakeConsole::Open() {
  ++OpenCount;
  return CanOpen;
}

void FakeConsole::Close() { ++CloseCount; }

void FakeConsole::WriteText(std::string_view text) {
  Pieces.push_back({Attribute, std::string(text)});
}

std::optional<std::uint16_t> FakeConsole::TextAttribute() {
  if (!CanReadAttribute) return std::nullopt;
  return Attribute;
}

void FakeConsole::SetTextAttribute(std::uint16_t attribute) { Attribute = attribute; }

std::vector<std::string> FakeConsole::Rows() const {
  // There is at least one row: no text gives one empty row, and "a\n" gives "a" and an empty row.
  std::vector<std::string> rows(1);
  for (const Piece& piece : Pieces) {
    for (char c : piece.text) {
      if (c == '\n') {
        rows.emplace_back();
      } else {
        rows.back() += c;
      }
    }
  }
  return rows;
}

}  // namespace hibernest
