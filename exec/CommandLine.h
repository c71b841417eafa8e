#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hibernest {

// Command lines are single texts, split into arguments by the Windows rules, so
// that a command line means the same program and arguments on every system:
//
//  - Blanks (space, tab) separate arguments; blanks at either end are dropped.
//  - The first argument, the program, ends at the first blank outside double
//    quotes. Double quotes in it only switch quoting on and off and are
//    dropped; backslashes in it are plain characters (a folder such as
//    "C:\Tools\" keeps its last backslash).
//  - In every later argument a stretch in double quotes is part of one
//    argument and loses its quotes; quoted and unquoted stretches next to each
//    other join into one argument, and "" on its own is an empty argument.
//  - Backslashes are plain characters unless a double quote follows them:
//    2n backslashes and a quote give n backslashes and the quote switches
//    quoting; 2n+1 backslashes and a quote give n backslashes and a literal
//    quote.
//  - Inside quotes, two double quotes in a row give one literal quote and
//    quoting goes on.
//
// Nothing else is special: no variables, no wildcards, no redirection, and no
// shell ever sees the text.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// The argument in double quotes, with backslashes and quotes escaped so that
// SplitCommandLine gives it back unchanged in any position after the first.
// Always quotes, also an argument without blanks.
std::string QuoteArgument(std::string_view argument);

// The program in double quotes as SplitCommandLine reads the first argument;
// nothing when the name holds a double quote, which the first argument cannot carry.
std::optional<std::string> QuoteProgram(std::string_view program);

// The word in single quotes for a POSIX shell (sh -c), which takes it as it
// stands; a single quote in it is written as '\''.
std::string QuoteForShell(std::string_view word);

// A switch such as /S or --disk: a slash and one letter, or two dashes and
// lower-case letters and dashes. Every command processor takes it as it stands.
bool IsSwitch(std::string_view word);

// One command for a POSIX shell (sh -c): the switches bare, every other word
// in single quotes.
std::string ShellCommand(const std::vector<std::string>& words);

// One command for the Windows command processor (cmd /c): the switches bare,
// every other word in double quotes, and the whole in one more pair, which
// cmd /c takes off when the command holds more than two quotes. Nothing when a
// word holds a double quote, which cmd cannot take inside quotes, or a percent
// sign, which cmd expands as a variable even there.
std::optional<std::string> CommandProcessorCommand(const std::vector<std::string>& words);

}  // namespace hibernest
