/*
 * Splits one text into arguments and builds such texts again. The first word is read by simpler
 * rules than the later ones, so each kind has its own quoting function and the two cannot be
 * exchanged. The builders for the two shells share one test for words that go bare and differ in
 * how they quote the rest: the POSIX one quotes any other word, the Windows one may give nothing.
 * No state is kept between calls.
 */
#include "exec/CommandLine.h"

#include <algorithm>
#include <cstddef>

namespace hibernest {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  const std::size_t end = commandLine.size();
  while (i < end && IsBlank(commandLine[i])) ++i;
  // A text of blanks alone gives an empty list, whereas a lone pair of quotes gives one empty
  // program name.
  if (i == end) return arguments;

  // The program: quotes switch quoting, backslashes are plain.
  std::string program;
  bool quoted = false;
  // A quote that is never closed runs to the end of the text and is no error.
  for (; i < end && (quoted || !IsBlank(commandLine[i])); ++i) {
    if (commandLine[i] == '"') {
      quoted = !quoted;
    } else {
      program += commandLine[i];
    }
  }
  arguments.push_back(std::move(program));

  for (;;) {
    while (i < end && IsBlank(commandLine[i])) ++i;
    if (i == end) break;
    std::string argument;
    quoted = false;
    while (i < end && (quoted || !IsBlank(commandLine[i]))) {
      // The run is counted before anything is written, since its meaning depends on the character
      // after it.
      std::size_t backslashes = 0;
      while (i < end && commandLine[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < end && commandLine[i] == '"') {
        // Three backslashes and a quote give 3 / 2 = 1 backslash, and the odd one left makes the
        // quote literal.
        argument.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          argument += '"';
        } else if (quoted && i + 1 < end && commandLine[i + 1] == '"') {
          argument += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        argument.append(backslashes, '\\');
        if (i < end && (quoted || !IsBlank(commandLine[i]))) argument += commandLine[i++];
      }
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

std::string QuoteArgument(std::string_view argument) {
  std::string quoted = "\"";
  // Backslashes are held back until the next character is known. One backslash before a quote
  // becomes 2 * 1 + 1 = 3, which the splitter turns back into one backslash and a literal quote.
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Backslashes in front of a quote are doubled, and the quote escaped.
      quoted.append(2 * backslashes + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted += c;
  }
  // Backslashes in front of the closing quote are doubled too.
  quoted.append(2 * backslashes, '\\');
  quoted += '"';
  return quoted;
}

std::optional<std::string> QuoteProgram(std::string_view program) {
  if (program.find('"') != std::string_view::npos) return std::nullopt;
  std::string quoted;
  quoted.reserve(program.size() + 2);
  quoted += '"';
  quoted += program;
  quoted += '"';
  return quoted;
}

bool IsSwitch(std::string_view word) {
  if (word.size() == 2 && word[0] == '/') {
    return (word[1] >= 'A' && word[1] <= 'Z') || (word[1] >= 'a' && word[1] <= 'z');
  }
  // Two dashes alone are no switch. Neither is --disk=1, since the equals sign and the digit fail
  // the test below, so it gets quoted.
  if (word.size() < 3 || !word.starts_with("--")) return false;
  return std::all_of(word.begin() + 2, word.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
}

std::string ShellCommand(const std::vector<std::string>& words) {
  std::string command;
  for (const std::string& word : words) {
    if (!command.empty()) command += ' ';
    command += IsSwitch(word) ? word : QuoteForShell(word);
  }
  return command;
}

std::optional<std::string> CommandProcessorCommand(const std::vector<std::string>& words) {
  std::string command;
  for (const std::string& word : words) {
    // One such word gives up the whole command, never a part of it.
    if (word.find_first_of("\"%") != std::string::npos) return std::nullopt;
    if (!command.empty()) command += ' ';
    command += IsSwitch(word) ? word : '"' + word + '"';
  }
  return '"' + command + '"';
}

std::string QuoteForShell(std::string_view word) {
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

}  // namespace hibernest
