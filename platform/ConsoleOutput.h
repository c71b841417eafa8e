#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace hibernest {

// The text console that the debug log shows its lines in.
// Attributes are the 4-bit console colours (bit 0 blue, 1 green, 2 red, 3 bright).
class ConsoleOutput {
 public:
  virtual ~ConsoleOutput() = default;

  // Makes the console available for writing; false when there is none to be had.
  virtual bool Open() = 0;
  // Gives the console up; no writes follow until the next Open.
  virtual void Close() = 0;
  // Writes the text as it stands (line breaks included) in the current attribute.
  virtual void WriteText(std::string_view text) = 0;
  // The attribute in force, or nothing when it cannot be read.
  virtual std::optional<std::uint16_t> TextAttribute() = 0;
  virtual void SetTextAttribute(std::uint16_t attribute) = 0;
};

}  // namespace hibernest
