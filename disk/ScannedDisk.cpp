/*
 * Writes scanned disks and partitions as three fields joined by colons and reads them back. Parse
 * first splits the text, then converts the numeric fields, and gives nothing if any step fails.
 * The identity functions supply the middle field of a disk, in forms that contain no colon.
 */
#include "disk/ScannedDisk.h"

#include <charconv>
#include <cstdio>
#include <vector>

namespace hibernest {
namespace {

// The fields of "A:B:C"; nothing unless there are exactly three, none empty.
std::optional<std::vector<std::string>> ThreeFields(const std::string& text) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = text.find(':', start);
    // After the last colon the count is computed from npos and stays far larger than the text, so
    // substr takes the rest.
    fields.push_back(text.substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (fields.size() != 3) return std::nullopt;
  for (const std::string& field : fields) {
    if (field.empty()) return std::nullopt;
  }
  return fields;
}

// A whole decimal number, digits only.
template <typename Number>
std::optional<Number> Decimal(const std::string& text) {
  Number value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // ThreeFields has ruled out empty text, so front() is valid. A partly read field such as "12x"
  // and an overflowing one such as 2147483648 for a 32-bit number are refused.
  if (error != std::errc() || stop != end || text.front() == '-' || text.front() == '+') {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::string ScannedDisk::ToArgument() const {
  // Disk 0 with identity "0x0000abcd" and 512 bytes gives "0:0x0000abcd:512". An empty identity,
  // or one with a colon, could not be parsed back.
  return std::to_string(DiskNum) + ":" + Identity + ":" + std::to_string(SizeBytes);
}

std::optional<ScannedDisk> ScannedDisk::Parse(const std::string& text) {
  const auto fields = ThreeFields(text);
  if (!fields) return std::nullopt;
  const auto diskNum = Decimal<std::int32_t>((*fields)[0]);
  const auto size = Decimal<std::uint64_t>((*fields)[2]);
  if (!diskNum || !size) return std::nullopt;
  return ScannedDisk{*diskNum, (*fields)[1], *size};
}

std::string ScannedPartition::ToArgument() const {
  return std::to_string(DiskNum) + ":" + std::to_string(PartNum) + ":" +
         std::to_string(OffsetBytes);
}

std::optional<ScannedPartition> ScannedPartition::Parse(const std::string& text) {
  const auto fields = ThreeFields(text);
  if (!fields) return std::nullopt;
  const auto diskNum = Decimal<std::int32_t>((*fields)[0]);
  const auto partNum = Decimal<std::int32_t>((*fields)[1]);
  const auto offset = Decimal<std::uint64_t>((*fields)[2]);
  if (!diskNum || !partNum || !offset) return std::nullopt;
  return ScannedPartition{*diskNum, *partNum, *offset};
}

std::string MbrTableIdentity(std::uint32_t signature) {
  char text[16];
  // Padded to eight digits, so 0xABCD becomes "0x0000abcd" and equal signatures give equal text.
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(signature));
  return text;
}

std::string GptTableIdentity(const Guid& diskGuid) { return diskGuid.ToPlainString(); }

}  // namespace hibernest
