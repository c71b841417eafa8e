#include "disk/Guid.h"

#include <cstdio>

namespace hibernest {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Byte order of the stored form for each pair of hex digits of the text form.
constexpr std::array<int, 16> kStoredIndex = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

}  // namespace

std::optional<Guid> Guid::Parse(const std::string& text) {
  std::string body = text;
  if (body.size() == 38 && body.front() == '{' && body.back() == '}') {
    body = body.substr(1, 36);
  }
  if (body.size() != 36) return std::nullopt;
  Guid guid;
  int pair = 0;
  for (std::size_t i = 0; i < body.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (body[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int high = HexValue(body[i]);
    const int low = HexValue(body[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    guid.Bytes[static_cast<std::size_t>(kStoredIndex[static_cast<std::size_t>(pair++)])] =
        static_cast<std::uint8_t>(high * 16 + low);
    i += 2;
  }
  return guid;
}

std::string Guid::ToString() const {
  std::array<std::uint8_t, 16> textOrder{};
  for (std::size_t i = 0; i < 16; ++i) {
    textOrder[i] = Bytes[static_cast<std::size_t>(kStoredIndex[i])];
  }
  char buffer[39];
  std::snprintf(buffer, sizeof(buffer),
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                textOrder[0], textOrder[1], textOrder[2], textOrder[3], textOrder[4], textOrder[5],
                textOrder[6], textOrder[7], textOrder[8], textOrder[9], textOrder[10],
                textOrder[11], textOrder[12], textOrder[13], textOrder[14], textOrder[15]);
  return buffer;
}

bool Guid::IsZero() const {
  for (std::uint8_t b : Bytes) {
    if (b != 0) return false;
  }
  return true;
}

}  // namespace hibernest
