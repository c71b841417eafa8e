/*
 * Connects the console interface to the process's standard streams, flushing after each write so
 * that prompts and progress show at once.
 */
#include "platform/linux/StandardConsole.h"

#include <unistd.h>

#include <iostream>

namespace hibernest {

bool StandardConsole::InputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

std::optional<std::string> StandardConsole::ReadLine() {
  std::string line;
  // A last line without a line break is still returned.
  if (!std::getline(std::cin, line)) return std::nullopt;
  return line;
}

void StandardConsole::Write(std::string_view text) { std::cout << text << std::flush; }

void StandardConsole::WriteError(std::string_view text) { std::cerr << text << std::flush; }

}  // namespace hibernest
