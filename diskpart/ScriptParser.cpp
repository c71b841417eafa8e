/*
 * Turns script text into commands, or into a description of the first line that is not understood.
 * ParseScript cuts the text at line feeds and hands each line to ParseLine, which trims it, splits
 * it into words and lets a LineParser fill in one Command. The LineParser answers through two
 * references: when the expected text stays empty the command is complete, otherwise that text goes
 * into the SyntaxError. The words are views into the caller's text, which must outlive the parse;
 * the Command and the SyntaxError keep their own copies of the line.
 */
#include "diskpart/ScriptParser.h"

#include <limits>

namespace hibernest {
namespace {

constexpr const char* kCommands =
    "one of: select, create, set, shrink, extend, delete, list, exit, rem";
constexpr const char* kSizeRange = "a whole number of MB from 1 to 4294967295";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Changes ASCII letters only and does not consult the locale, so the bytes of a UTF-8 character
// pass through unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = Lower(c);
  return lowered;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A run of blanks separates as one, so no word is empty. The views point into `text` and are valid
// only as long as it is.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// Decimal digits only, no sign, within [low, high].
std::optional<std::uint64_t> Number(std::string_view text, std::uint64_t low, std::uint64_t high) {
  // The largest 64-bit value has 20 digits. Leading zeros count towards that length, so 21
  // characters are refused even when the value is small.
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap silently. After
    // 1844674407370955161 a digit 5 still passes and gives the maximum, while a digit 6 makes the
    // limit 1844674407370955160 and is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of "name=value" when `word` starts with "name=" (any case).
std::optional<std::string_view> Value(std::string_view word, std::string_view name) {
  // The length test also keeps the index for '=' in range. It lets "size=" through with an empty
  // value, which Number then refuses. `name` must be given in lower case, since only the word is
  // lowered.
  if (word.size() <= name.size() || word[name.size()] != '=') return std::nullopt;
  if (Lowered(word.substr(0, name.size())) != name) return std::nullopt;
  return word.substr(name.size() + 1);
}

// Parses the words of one command; `expected` is set on a syntax error.
class LineParser {
 public:
  LineParser(std::vector<std::string_view> words, Command& command, std::string& expected)
      : Words_(std::move(words)), Command_(command), Expected_(expected) {}

  // Needs at least one word; ParseLine returns early when there is none. The method chosen by the
  // verb either completes the command or sets Expected_. Fields may already be filled in when it
  // fails, so the command counts only if Expected_ is empty.
  void Parse() {
    const std::string verb = Lowered(Words_[0]);
    if (verb == "select") return Select();
    if (verb == "create") return Create();
    if (verb == "set") return Set();
    if (verb == "shrink") return Shrink();
    if (verb == "extend") return Extend();
    if (verb == "delete") return Delete();
    if (verb == "list") return List();
    if (verb == "exit") return Exit();
    Expected_ = std::string("a command: ") + kCommands;
  }

 private:
  // A word past the end reads as empty text, which equals no keyword, so callers can compare
  // without checking the count first.
  std::string Word(std::size_t i) const { return i < Words_.size() ? Lowered(Words_[i]) : ""; }

  // "disk N" or "disk=N" from word 1 on; the number's text, or nothing.
  std::optional<std::string_view> Object(std::string_view name) {
    if (Words_.size() == 3 && Word(1) == name) return Words_[2];
    if (Words_.size() == 2) return Value(Words_[1], name);
    return std::nullopt;
  }

  void Select() {
    constexpr const char* expected =
        "select disk N (N a drive number from 0) or select partition N (N a partition number "
        "from 1)";
    // The upper limit makes the casts to a signed 32-bit number below lossless.
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    // Cuts "disk=3" to "disk". Without '=' the search gives npos, and the whole word is kept, as
    // in "disk 3".
    const std::string object = Word(1).substr(0, Word(1).find('='));
    if (object == "disk") {
      if (auto text = Object("disk")) {
        if (auto number = Number(*text, 0, kMax)) {
          Command_.Kind = CommandKind::SelectDisk;
          Command_.Number = static_cast<std::int32_t>(*number);
          return;
        }
      }
    } else if (object == "partition") {
      if (auto text = Object("partition")) {
        if (auto number = Number(*text, 1, kMax)) {
          Command_.Kind = CommandKind::SelectPartition;
          Command_.Number = static_cast<std::int32_t>(*number);
          return;
        }
      }
    }
    Expected_ = expected;
  }

  std::optional<std::uint32_t> Size(std::string_view word, std::string_view name) {
    const auto text = Value(word, name);
    if (!text) return std::nullopt;
    // The range makes the cast lossless and also refuses 0, which in an Extend command stands for
    // all the free space and must not come from a typed size.
    const auto number = Number(*text, 1, std::numeric_limits<std::uint32_t>::max());
    if (!number) return std::nullopt;
    return static_cast<std::uint32_t>(*number);
  }

  void Create() {
    const std::string kind = Word(2);
    if (Words_.size() == 4 && Word(1) == "partition" && (kind == "primary" || kind == "logical")) {
      if (auto size = Size(Words_[3], "size")) {
        Command_.Kind = kind == "primary" ? CommandKind::CreatePrimary : CommandKind::CreateLogical;
        Command_.SizeMB = *size;
        return;
      }
    }
    Expected_ = std::string(
                    "create partition primary size=S or create partition logical size=S, "
                    "S ") +
                kSizeRange;
  }

  void Set() {
    constexpr const char* expected =
        "set id=HH (two hexadecimal digits, also written 0xHH) or set id=GUID, either followed "
        "by override or not";
    const bool withOverride = Words_.size() == 3 && Word(2) == "override";
    const auto value = Words_.size() >= 2 ? Value(Words_[1], "id") : std::nullopt;
    // Covers a missing or misspelt "id=" as well as a third word other than "override".
    if (!value || !(Words_.size() == 2 || withOverride)) {
      Expected_ = expected;
      return;
    }
    Command_.Override = withOverride;
    std::string_view text = *value;
    // The prefix goes only when exactly two characters follow it, so "0x83" becomes "83".
    if (text.size() == 4 && text[0] == '0' && Lower(text[1]) == 'x') text.remove_prefix(2);
    if (text.size() == 2 && HexDigit(text[0]) >= 0 && HexDigit(text[1]) >= 0) {
      const auto type = static_cast<std::uint8_t>(HexDigit(text[0]) * 16 + HexDigit(text[1]));
      // The first digit counts sixteen: "83" gives 8 * 16 + 3 = 131. Refusing the structural types
      // here, while parsing, means that a script containing one is rejected before its first
      // command runs.
      if (type == 0x00) {
        Expected_ = "a type other than 00, which marks an empty slot";
      } else if (type == 0x05 || type == 0x0F || type == 0x85) {
        Expected_ = "a type other than 05, 0F and 85, which mark an extended partition";
      } else if (type == 0xEE) {
        Expected_ = "a type other than EE, which marks the protective entry of a GPT disk";
      } else {
        Command_.Kind = CommandKind::SetMbrId;
        Command_.MbrType = type;
      }
      return;
    }
    // Reads the whole value, not `text`, which may have lost its prefix.
    const std::optional<Guid> guid = Guid::Parse(std::string(*value));
    if (!guid) {
      Expected_ = expected;
    } else if (guid->IsZero()) {
      Expected_ = "a type GUID other than the zero GUID, which marks an unused entry";
    } else {
      Command_.Kind = CommandKind::SetGptId;
      Command_.TypeGuid = *guid;
    }
  }

  void Shrink() {
    if (Words_.size() == 2) {
      if (auto size = Size(Words_[1], "desired")) {
        Command_.Kind = CommandKind::Shrink;
        Command_.SizeMB = *size;
        return;
      }
    }
    Expected_ = std::string("shrink desired=S, S ") + kSizeRange;
  }

  void Extend() {
    if (Words_.size() == 1) {
      // SizeMB keeps its default of 0, which asks for all the free space.
      Command_.Kind = CommandKind::Extend;
      return;
    }
    if (Words_.size() == 2) {
      if (auto size = Size(Words_[1], "size")) {
        Command_.Kind = CommandKind::Extend;
        Command_.SizeMB = *size;
        return;
      }
    }
    Expected_ = std::string("extend, or extend size=S with S ") + kSizeRange;
  }

  // The command carries no partition number, so "delete partition 3" is a syntax error rather than
  // a choice of partition.
  void Delete() {
    if (Word(1) == "partition" &&
        (Words_.size() == 2 || (Words_.size() == 3 && Word(2) == "override"))) {
      Command_.Kind = CommandKind::DeletePartition;
      Command_.Override = Words_.size() == 3;
      return;
    }
    Expected_ = "delete partition, or delete partition override";
  }

  void List() {
    if (Words_.size() == 2 && Word(1) == "disk") {
      Command_.Kind = CommandKind::ListDisk;
    } else if (Words_.size() == 2 && Word(1) == "partition") {
      Command_.Kind = CommandKind::ListPartition;
    } else {
      Expected_ = "list disk or list partition";
    }
  }

  void Exit() {
    if (Words_.size() == 1) {
      Command_.Kind = CommandKind::Exit;
    } else {
      Expected_ = "exit, alone on its line";
    }
  }

  std::vector<std::string_view> Words_;
  Command& Command_;
  // The only sign of failure: a fresh Command already has the kind Exit, so Kind cannot show
  // whether parsing succeeded.
  std::string& Expected_;
};

}  // namespace

ParsedLine ParseLine(std::string_view line, int lineNumber) {
  ParsedLine parsed;
  // A carriage return does not count as a blank, so Trimmed would leave it and "exit\r" would
  // match no command.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::string_view text = Trimmed(line);
  std::vector<std::string_view> words = Words(text);
  // Only a whole first word "rem" makes a comment; "remark" goes on to the parser and is refused
  // as an unknown command.
  if (words.empty() || Lowered(words[0]) == "rem") return parsed;
  Command command;
  command.Line = lineNumber;
  command.Text = std::string(text);
  std::string expected;
  LineParser(std::move(words), command, expected).Parse();
  if (!expected.empty()) {
    parsed.Error = SyntaxError{lineNumber, std::string(text), expected};
  } else {
    parsed.Parsed = std::move(command);
  }
  return parsed;
}

ParsedScript ParseScript(std::string_view text) {
  ParsedScript script;
  // A byte-order mark that an editor may have put first is not part of the first command.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  int lineNumber = 0;
  // Text that ends in a line feed yields no extra empty line, and a last line without one is still
  // parsed.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // The last line needs its own case: npos + 1 wraps to 0, which would keep the same text and
    // loop forever.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Blank lines and comments are counted too, so the number matches what an editor shows.
    ParsedLine parsed = ParseLine(line, ++lineNumber);
    if (parsed.Error) {
      // Drops the commands already parsed, so a caller gets either the whole script or an error,
      // never a part of it.
      script.Commands.clear();
      script.Error = std::move(parsed.Error);
      return script;
    }
    if (parsed.Parsed) script.Commands.push_back(std::move(*parsed.Parsed));
  }
  return script;
}

}  // namespace hibernest
