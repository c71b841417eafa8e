/*
 * Converts GUIDs between their text form and the sixteen stored bytes. Parse and ToString share
 * one index table, which is what makes text and bytes survive a round trip.
 */
#include "disk/Guid.h"

#include <cstdio>
#include <string_view>

namespace hibernest {
namespace {

// Returns -1 for anything but a hex digit, which Parse turns into a refusal.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Byte order of the stored form for each pair of hex digits of the text form.
constexpr std::array<int, 16> kStoredIndex = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
// Where each pair of hex digits starts in the text form without braces.
constexpr std::array<std::size_t, 16> kTextOffset = {0,  2,  4,  6,  9,  11, 14, 16,
                                                     19, 21, 24, 26, 28, 30, 32, 34};

}  // namespace

std::optional<Guid> Guid::Parse(const std::string& text) {
  std::string_view body = text;
  // Braces are removed only as a pair; with just one of them the length check below refuses the
  // text.
  if (body.size() == 38 && body.front() == '{' && body.back() == '}') {
    body = body.substr(1, 36);
  }
  // The length is tested first, so the fixed positions read here and in the loop all exist.
  if (body.size() != 36 || body[8] != '-' || body[13] != '-' || body[18] != '-' ||
      body[23] != '-') {
    return std::nullopt;
  }
  Guid guid;
  for (std::size_t pair = 0; pair < 16; ++pair) {
    const std::size_t at = kTextOffset[pair];
    const int high = HexValue(body[at]);
    const int low = HexValue(body[at + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The first three groups are reversed byte by byte: the text "D3BFE2DE" is stored as DE E2 BF
    // D3, its first pair going to index 3.
    guid.Bytes[static_cast<std::size_t>(kStoredIndex[pair])] =
        static_cast<std::uint8_t>(high * 16 + low);
  }
  return guid;
}

std::string Guid::ToString() const {
  std::array<std::uint8_t, 16> textOrder{};
  for (std::size_t i = 0; i < 16; ++i) {
    textOrder[i] = Bytes[static_cast<std::size_t>(kStoredIndex[i])];
  }
  // Holds 32 digits, 4 hyphens, 2 braces and the terminator.
  char buffer[39];
  std::snprintf(buffer, sizeof(buffer),
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                textOrder[0], textOrder[1], textOrder[2], textOrder[3], textOrder[4], textOrder[5],
                textOrder[6], textOrder[7], textOrder[8], textOrder[9], textOrder[10],
                textOrder[11], textOrder[12], textOrder[13], textOrder[14], textOrder[15]);
  return buffer;
}

std::string Guid::ToPlainString() const {
  const std::string braced = ToString();
  return braced.substr(1, braced.size() - 2);
}

bool Guid::IsZero() const {
  for (std::uint8_t b : Bytes) {
    if (b != 0) return false;
  }
  return true;
}

}  // namespace hibernest
