/*
 * Turns a ChangeNote into text that can be stored and read back, and words it for the user. Text
 * writes one "key: value" line per fact and Parse looks for the same keys, so a key changed in one
 * must change in the other. The numeric values go through small parsers that take plain digits and
 * reject a malformed value whole. Told builds prose from the same fields.
 */
#include "app/ChangeNote.h"

#include <charconv>
#include <cstdint>

namespace hibernest {
namespace {

// A value on one line: a line break would start a key of its own.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// "PARTNUM OFFSET MB", each a whole decimal number, one space between.
std::string GiveBackText(const ChangeNote::GiveBack& giveBack) {
  return std::to_string(giveBack.PartNum) + " " + std::to_string(giveBack.PartOffset) + " " +
         std::to_string(giveBack.MB);
}

// Moves `at` past the digits only on success, so calls can be chained over one text. A number too
// large for its type fails too: 4294967296 does not fit the 32-bit MB.
template <typename Number>
bool ReadNumber(const char*& at, const char* end, Number& value) {
  if (at == end || *at < '0' || *at > '9') return false;  // no sign, no space
  const auto [next, ec] = std::from_chars(at, end, value);
  if (ec != std::errc()) return false;
  at = next;
  return true;
}

std::optional<ChangeNote::GiveBack> ParseGiveBack(const std::string& text) {
  ChangeNote::GiveBack giveBack;
  const char* at = text.data();
  const char* end = at + text.size();
  const auto space = [&at, end] { return at != end && *at++ == ' '; };
  // The chain runs left to right, each call going on where the last stopped: "2 1048576 48" gives
  // partition 2, offset 1048576 and 48 MB. Anything after the third number fails the whole value.
  if (!ReadNumber(at, end, giveBack.PartNum) || !space() ||
      !ReadNumber(at, end, giveBack.PartOffset) || !space() || !ReadNumber(at, end, giveBack.MB) ||
      at != end || giveBack.PartNum == 0 || giveBack.MB == 0) {
    return std::nullopt;
  }
  return giveBack;
}

// "IDENTITY BYTES": a table identity has no spaces in it.
std::optional<ChangeNote::DiskSeen> ParseDiskSeen(const std::string& text) {
  const std::size_t space = text.find(' ');
  if (space == 0 || space == std::string::npos) return std::nullopt;
  ChangeNote::DiskSeen seen{text.substr(0, space)};
  const char* at = text.data() + space + 1;
  const char* end = text.data() + text.size();
  // A second space fails here, as the number must start right after the first one.
  if (!ReadNumber(at, end, seen.Bytes) || at != end) return std::nullopt;
  return seen;
}

}  // namespace

std::string ChangeNote::Text() const {
  std::string text = "disk: " + OneLine(DrivePath) + "\nchange: " + OneLine(Change) +
                     "\nwhat: " + OneLine(What) + "\n";
  for (const std::string& step : Done) text += "done: " + OneLine(step) + "\n";
  if (!Doing.empty()) text += "doing: " + OneLine(Doing) + "\n";
  text += "way out: " + OneLine(WayOut) + "\n";
  if (GiveBackTo) text += "give back: " + GiveBackText(*GiveBackTo) + "\n";
  if (Seen) {
    text += "disk seen: " + OneLine(Seen->TableIdentity) + " " + std::to_string(Seen->Bytes) + "\n";
  }
  return text;
}

std::optional<ChangeNote> ChangeNote::Parse(const std::string& text) {
  ChangeNote note;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    // The first ": " splits the line, so a value may hold another: "doing: a: b" gives "a: b".
    const auto colon = line.find(": ");
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon);
    std::string value = line.substr(colon + 2);
    // When a key repeats, its last line wins, and a malformed give-back empties an earlier good
    // one; "done" lines add up in order instead. Unknown keys are passed over.
    if (key == "disk") note.DrivePath = std::move(value);
    if (key == "change") note.Change = std::move(value);
    if (key == "what") note.What = std::move(value);
    if (key == "done") note.Done.push_back(std::move(value));
    if (key == "doing") note.Doing = std::move(value);
    if (key == "way out") note.WayOut = std::move(value);
    if (key == "give back") note.GiveBackTo = ParseGiveBack(value);
    if (key == "disk seen") note.Seen = ParseDiskSeen(value);
  }
  // Tested after the loop, so the lines may come in any order.
  if (note.DrivePath.empty() || note.Change.empty()) return std::nullopt;
  return note;
}

std::string ChangeNote::Told(std::int32_t diskIndex) const {
  std::string told = "The last " + Change + (What.empty() ? "" : " " + What) + " on Disk " +
                     std::to_string(diskIndex) + " (" + DrivePath +
                     ") was cut off before it ended. Done by then: ";
  if (Done.empty()) told += "nothing";
  for (std::size_t i = 0; i < Done.size(); ++i) told += (i > 0 ? "; " : "") + Done[i];
  told += ".";
  if (!Doing.empty()) told += " Cut off while " + Doing + ".";
  if (!WayOut.empty()) told += " " + WayOut;
  return told;
}

}  // namespace hibernest
