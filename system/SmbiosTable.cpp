#include "system/SmbiosTable.h"

#include <array>
#include <cstddef>
#include <optional>

namespace hibernest {
namespace {

constexpr std::size_t kHeaderSize = 4;
constexpr std::uint8_t kEndOfTable = 127;

// Offsets inside a memory device's formatted area.
constexpr std::size_t kDataWidth = 0x0A;
constexpr std::size_t kSize = 0x0C;
constexpr std::size_t kFormFactor = 0x0E;
constexpr std::size_t kBankLocator = 0x11;
constexpr std::size_t kExtendedSize = 0x1C;

constexpr std::uint16_t kSizeUnknown = 0xFFFF;
constexpr std::uint16_t kSizeInKb = 0x8000;
constexpr std::uint16_t kSizeExtended = 0x7FFF;
constexpr std::uint16_t kWidthUnknown = 0xFFFF;

// One structure: its formatted area and its string set, both inside the table.
struct Structure {
  std::span<const std::uint8_t> Formatted;
  std::vector<std::string> Strings;

  std::uint8_t Type() const { return Formatted[0]; }
  bool Has(std::size_t offset, std::size_t width) const {
    return offset + width <= Formatted.size();
  }
  std::uint8_t Byte(std::size_t offset) const { return Formatted[offset]; }
  std::uint16_t Word(std::size_t offset) const {
    return static_cast<std::uint16_t>(Formatted[offset] | (Formatted[offset + 1] << 8));
  }
  std::uint32_t Dword(std::size_t offset) const {
    return static_cast<std::uint32_t>(Word(offset)) |
           (static_cast<std::uint32_t>(Word(offset + 2)) << 16);
  }
  // String number `index` of the set (1-based); empty for 0 or a number past the set.
  std::string String(std::size_t offset) const {
    if (!Has(offset, 1)) return {};
    const std::size_t index = Byte(offset);
    return (index == 0 || index > Strings.size()) ? std::string() : Strings[index - 1];
  }
};

// Firmware text goes to the log and the terminal: only printable ASCII is kept.
std::string Printable(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const std::uint8_t byte : bytes) {
    text += (byte >= 0x20 && byte < 0x7F) ? static_cast<char>(byte) : '?';
  }
  return text;
}

std::string Broken(std::size_t offset, const std::string& what) {
  return "Malformed SMBIOS table: the structure at offset " + std::to_string(offset) + " " + what;
}

// The module's size in bytes as decimal text; empty when unknown, nothing for an empty slot.
std::optional<std::string> CapacityText(const Structure& device) {
  if (!device.Has(kSize, 2)) return std::string();
  const std::uint16_t size = device.Word(kSize);
  if (size == 0) return std::nullopt;
  if (size == kSizeUnknown) return std::string();
  std::uint64_t bytes = 0;
  if (size == kSizeExtended && device.Has(kExtendedSize, 4)) {
    bytes = static_cast<std::uint64_t>(device.Dword(kExtendedSize) & 0x7FFFFFFFu) << 20;
  } else if ((size & kSizeInKb) != 0) {
    bytes = static_cast<std::uint64_t>(size & 0x7FFFu) << 10;
  } else {
    bytes = static_cast<std::uint64_t>(size) << 20;
  }
  return std::to_string(bytes);
}

}  // namespace

std::uint16_t CimFormFactor(std::uint8_t smbiosFormFactor) {
  // Indexed by the SMBIOS value: 1 Other, 2 Unknown, 3 SIMM, 4 SIP, 5 Chip, 6 DIP,
  // 7 ZIP, 8 Proprietary Card, 9 DIMM, 10 TSOP, 11 Row of chips, 12 RIMM,
  // 13 SODIMM, 14 SRIMM, 15 FB-DIMM, 16 Die. Chips and dies have no CIM value: Other.
  static constexpr std::array<std::uint16_t, 17> kCim = {0, 1, 0, 7,  2,  1,  3,  4, 6,
                                                         8, 9, 1, 11, 12, 13, 24, 1};
  return smbiosFormFactor < kCim.size() ? kCim[smbiosFormFactor] : 0;
}

MemoryModuleList ReadMemoryModules(std::span<const std::uint8_t> table) {
  MemoryModuleList result;
  const auto fail = [&result](std::string message) {
    result.Modules.clear();
    result.Error = std::move(message);
    result.ErrorCode = SmbiosMalformedCode;
    return result;
  };

  std::size_t offset = 0;
  while (offset < table.size()) {
    const std::size_t left = table.size() - offset;
    if (left < kHeaderSize) return fail(Broken(offset, "is cut off inside its header"));
    const std::size_t length = table[offset + 1];
    if (length < kHeaderSize) {
      return fail(Broken(
          offset, "gives the length " + std::to_string(length) + ", shorter than its header"));
    }
    if (length > left) {
      return fail(Broken(offset, "is " + std::to_string(length) + " bytes long but only " +
                                     std::to_string(left) + " remain"));
    }
    Structure structure{table.subspan(offset, length), {}};

    // The string set follows: texts ended by 0, the set ended by one more 0.
    std::size_t cursor = offset + length;
    std::size_t start = cursor;
    bool ended = false;
    while (cursor < table.size()) {
      if (table[cursor] != 0) {
        ++cursor;
        continue;
      }
      if (cursor == start) {  // an empty text: the end of the set
        ended = true;
        ++cursor;
        if (structure.Strings.empty() && cursor < table.size() && table[cursor] == 0) {
          ++cursor;  // a set without texts is written as two zeros
        }
        break;
      }
      structure.Strings.push_back(Printable(table.subspan(start, cursor - start)));
      start = ++cursor;
    }
    if (!ended) return fail(Broken(offset, "has a string set without its closing zeros"));

    if (structure.Type() == kEndOfTable) break;
    if (structure.Type() == SmbiosMemoryDevice) {
      if (auto capacity = CapacityText(structure)) {
        MemoryModule module;
        module.BankLabel = structure.String(kBankLocator);
        module.FormFactor =
            structure.Has(kFormFactor, 1) ? CimFormFactor(structure.Byte(kFormFactor)) : 0;
        module.Capacity = std::move(*capacity);
        if (structure.Has(kDataWidth, 2) && structure.Word(kDataWidth) != kWidthUnknown) {
          module.DataWidth = structure.Word(kDataWidth);
        }
        result.Modules.push_back(std::move(module));
      }
    }
    offset = cursor;
  }
  return result;
}

}  // namespace hibernest
