#pragma once

// The words that hibernest-diskpart shows: what each command did, why one
// failed, and the help text. The interpreter returns results; only this file
// turns them into text.

#include <cstdint>
#include <optional>
#include <string>

#include "diskpart/Interpreter.h"
#include "diskpart/ScriptParser.h"

namespace hibernest {

inline constexpr const char* kDiskPartName = "hibernest-diskpart";

// The text of one command's result: lines for standard output and for standard error.
struct CommandWords {
  std::string Out;
  std::string Error;
};

// What the command did (one line; a table for the list commands), preceded by
// the line naming a backup it made and followed by a note when the kernel was
// not told; or, when it failed, the line that names the command and the reason.
// The selection marks the selected disk and partition in the lists.
CommandWords Describe(const Command& command, const CommandResult& result,
                      std::optional<std::int32_t> selectedDisk,
                      std::optional<std::int32_t> selectedPartition);

// The error line of a script that does not parse.
std::string DescribeSyntaxError(const SyntaxError& error);

// A size in MB: "64 MB", or with two decimals when it is not whole ("1.50 MB").
std::string SizeText(std::uint64_t bytes);

// Text from a script made safe to show: control characters become '?', and
// very long text is cut.
std::string Shown(const std::string& text);

// The --help text: usage, every command, the exit statuses, the backups.
std::string HelpText();

}  // namespace hibernest
