#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hibernest {

// Standard input, output and error of a command-line program.
class CommandConsole {
 public:
  virtual ~CommandConsole() = default;

  // Whether standard input is a terminal (a person typing).
  virtual bool InputIsTerminal() = 0;
  // The next line of standard input without its line break; nothing at its end.
  virtual std::optional<std::string> ReadLine() = 0;
  // Writes to standard output, and flushes.
  virtual void Write(std::string_view text) = 0;
  // Writes to standard error, and flushes.
  virtual void WriteError(std::string_view text) = 0;
};

}  // namespace hibernest
