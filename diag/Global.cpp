/*
 * Upper-cases UTF-8 text and cuts it around markers, ignoring case. Text is decoded into
 * characters that remember their byte offsets; the search compares characters, while the cuts use
 * the offsets on the original string, so results keep their original case and bytes. UpperCase
 * instead encodes the changed characters back into a new string.
 */
#include "diag/Global.h"

#include <chrono>
#include <cwctype>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

namespace hibernest {
namespace {

// One decoded character and where it starts in the UTF-8 text. Bytes that are
// not valid UTF-8 stand for themselves, so nothing is ever lost or merged.
struct Character {
  // A lone byte is stored as 0xDC00 plus its value, so 0xFF becomes 0xDCFF. Decode refuses encoded
  // surrogates, so real characters cannot collide with these codes.
  char32_t code;
  std::size_t offset;
};

// Returns 0 for a byte that cannot start a sequence, such as a continuation byte (0x80 to 0xBF).
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

std::vector<Character> Decode(const std::string& text) {
  std::vector<Character> characters;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = SequenceLength(lead);
    bool valid = length != 0 && i + length <= text.size();
    // The shifted mask keeps the lead byte's payload bits: 0x1F for length 2, 0x0F for 3, 0x07 for
    // 4. For C3 A9 the lead gives 3, and (3 << 6) | 0x29 is 0xE9.
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    if (valid && code >= 0xD800 && code <= 0xDFFF) valid = false;  // no surrogates in UTF-8
    if (!valid) {
      characters.push_back({static_cast<char32_t>(0xDC00 + lead), i});  // a lone byte
      // Only the one byte is consumed, so a good character right after it is still found: C3 41
      // gives a lone C3 and then "A".
      ++i;
      continue;
    }
    characters.push_back({code, i});
    i += length;
  }
  return characters;
}

void Encode(char32_t code, std::string& out) {
  // The range starts at 0xDC80 because bytes below 0x80 decode as themselves and are never kept as
  // lone bytes.
  if (code >= 0xDC80 && code <= 0xDCFF) {  // a lone byte kept by Decode
    out.push_back(static_cast<char>(code - 0xDC00));
  } else if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// ASCII is handled here without the locale; other characters depend on the C locale through
// towupper, which maps one character to one character.
char32_t UpperCharacter(char32_t code) {
  if (code < 0x80) return (code >= 'a' && code <= 'z') ? code - 0x20 : code;
  if (code >= 0xDC80 && code <= 0xDCFF) return code;
  // Where wint_t has 16 bits (Windows), a character beyond them would be cut
  // down to another one; no such character has a case of its own there.
  if (code > std::numeric_limits<std::wint_t>::max()) return code;
  return static_cast<char32_t>(std::towupper(static_cast<std::wint_t>(code)));
}

// Where, counted in characters of `text`, the marker first occurs; both upper-cased.
std::optional<std::size_t> FindMarker(const std::vector<Character>& text,
                                      const std::vector<Character>& marker) {
  // An empty marker counts as not found, so callers return their default text.
  if (text.empty() || marker.empty() || marker.size() > text.size()) return std::nullopt;
  for (std::size_t start = 0; start + marker.size() <= text.size(); ++start) {
    std::size_t k = 0;
    while (k < marker.size() &&
           UpperCharacter(text[start + k].code) == UpperCharacter(marker[k].code)) {
      ++k;
    }
    if (k == marker.size()) return start;
  }
  return std::nullopt;
}

// An index just past the last character means the end of the text. This happens when a marker
// closes the text, and TextAfter then returns an empty string.
std::size_t ByteOffset(const std::vector<Character>& text, std::size_t index,
                       std::size_t totalBytes) {
  return index < text.size() ? text[index].offset : totalBytes;
}

}  // namespace

std::string UpperCase(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const Character& c : Decode(text)) Encode(UpperCharacter(c.code), out);
  return out;
}

std::string TextAfter(const std::string& text, const std::string& marker,
                      const std::string& defaultText) {
  const auto characters = Decode(text);
  const auto markerCharacters = Decode(marker);
  const auto found = FindMarker(characters, markerCharacters);
  if (!found) return defaultText;
  // With text "Size=5" and marker "SIZE=", the marker is found at 0 and has 5 characters, so the
  // cut starts at byte 5 and leaves "5".
  return text.substr(ByteOffset(characters, *found + markerCharacters.size(), text.size()));
}

std::string TextBefore(const std::string& text, const std::string& marker,
                       const std::string& defaultText) {
  const auto characters = Decode(text);
  const auto found = FindMarker(characters, Decode(marker));
  if (!found) return defaultText;
  return text.substr(0, ByteOffset(characters, *found, text.size()));
}

std::string TextBetween(const std::string& text, const std::string& first,
                        const std::string& second, const std::string& defaultText) {
  // If `first` is missing, the inner call gives an empty text in which nothing is found, so the
  // default comes back, as it does when `second` is missing. Adjacent markers, as in "[]", give an
  // empty string and not the default.
  return TextBefore(TextAfter(text, first, ""), second, defaultText);
}

void SleepMs(std::int32_t milliseconds) {
  // Zero or a negative time returns at once.
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace hibernest
