#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/Guid.h"

namespace hibernest {

enum class CommandKind {
  SelectDisk,
  SelectPartition,
  CreatePrimary,
  CreateLogical,
  SetMbrId,
  SetGptId,
  Shrink,
  Extend,
  DeletePartition,
  ListDisk,
  ListPartition,
  Exit,
};

// One command of a script, with the line it came from.
struct Command {
  CommandKind Kind = CommandKind::Exit;
  int Line = 0;             // 1 for the first line of the text
  std::string Text;         // the line as written, without surrounding blanks
  std::int32_t Number = 0;  // SelectDisk: the drive number; SelectPartition: the partition number
  std::uint32_t SizeMB =
      0;  // CreatePrimary, CreateLogical, Shrink; Extend: 0 for all the free space
  std::uint8_t MbrType = 0;  // SetMbrId
  Guid TypeGuid;             // SetGptId
  bool Override = false;     // SetMbrId, SetGptId, DeletePartition: "override" was given

  friend bool operator==(const Command&, const Command&) = default;
};

struct SyntaxError {
  int Line = 0;
  std::string Text;      // the line as written, without surrounding blanks
  std::string Expected;  // what the line should have been

  friend bool operator==(const SyntaxError&, const SyntaxError&) = default;
};

// Either the commands of a whole script or its first syntax error.
struct ParsedScript {
  std::vector<Command> Commands;
  std::optional<SyntaxError> Error;

  bool Ok() const { return !Error; }
};

// One line: a command, nothing (a blank line or a "rem" comment), or the
// syntax error. Keywords are matched in any case; words are separated by
// blanks or tabs; a carriage return before the line break is dropped.
struct ParsedLine {
  std::optional<Command> Parsed;  // nothing for a blank line or a comment
  std::optional<SyntaxError> Error;
};
ParsedLine ParseLine(std::string_view line, int lineNumber);

// Splits the text into lines (LF or CR LF) and parses every one; stops at the
// first syntax error. Any text at all is accepted as input.
ParsedScript ParseScript(std::string_view text);

}  // namespace hibernest
