#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace hibernest {

// A GUID in its stored form: Data1 to Data3 little-endian, Data4 as bytes, the
// way partition tables and the system keep it.
struct Guid {
  std::array<std::uint8_t, 16> Bytes{};

  // Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", with or without braces, any case.
  static std::optional<Guid> Parse(const std::string& text);
  // Upper-case registry form with braces: "{D3BFE2DE-3DAF-11DF-BA40-E3A556D89593}".
  std::string ToString() const;
  // The same without braces, as partition tools and scripts write it.
  std::string ToPlainString() const;
  bool IsZero() const;

  friend bool operator==(const Guid&, const Guid&) = default;
};

}  // namespace hibernest
