#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace hibernest::testing {

// SMBIOS form factor bytes of a memory device.
constexpr std::uint8_t kSmbiosOther = 0x01;
constexpr std::uint8_t kSmbiosUnknown = 0x02;
constexpr std::uint8_t kSmbiosDimm = 0x09;
constexpr std::uint8_t kSmbiosRimm = 0x0C;
constexpr std::uint8_t kSmbiosSodimm = 0x0D;

// Size field values of a memory device.
constexpr std::uint16_t SizeMb(std::uint16_t mb) { return mb; }
constexpr std::uint16_t SizeKb(std::uint16_t kb) { return static_cast<std::uint16_t>(0x8000 | kb); }
constexpr std::uint16_t kSizeExtended = 0x7FFF;
constexpr std::uint16_t kSizeUnknown = 0xFFFF;

struct Device {
  std::uint16_t Size = SizeMb(4096);
  std::uint8_t FormFactor = kSmbiosDimm;
  std::string Bank = "BANK 0";  // empty: no string
  std::uint16_t DataWidth = 64;
  std::uint32_t ExtendedSize = 0;
  std::uint8_t Length = 0x28;  // 0x28 since SMBIOS 2.8; 0x1B before extended sizes
};

// Builds a raw SMBIOS structure table the way firmware lays it out.
class SmbiosFixture {
 public:
  SmbiosFixture& Add(const Device& device) {
    std::vector<std::uint8_t> area(device.Length, 0);
    const auto put16 = [&area](std::size_t at, std::uint16_t value) {
      if (at + 2 > area.size()) return;
      area[at] = static_cast<std::uint8_t>(value);
      area[at + 1] = static_cast<std::uint8_t>(value >> 8);
    };
    area[0] = 17;
    area[1] = device.Length;
    put16(0x02, NextHandle_++);
    put16(0x04, 0x1000);  // the memory array
    put16(0x06, 0xFFFE);  // no error information
    put16(0x08, device.DataWidth == 0xFFFF ? 0xFFFF : device.DataWidth + 8);
    put16(0x0A, device.DataWidth);
    put16(0x0C, device.Size);
    if (area.size() > 0x0E) area[0x0E] = device.FormFactor;
    std::vector<std::string> strings{"DIMM " + std::to_string(NextHandle_)};
    if (area.size() > 0x10) area[0x10] = 1;
    if (!device.Bank.empty()) {
      strings.push_back(device.Bank);
      if (area.size() > 0x11) area[0x11] = 2;
    }
    if (area.size() > 0x12) area[0x12] = 0x1A;  // DDR4
    put16(0x1C, static_cast<std::uint16_t>(device.ExtendedSize));
    put16(0x1E, static_cast<std::uint16_t>(device.ExtendedSize >> 16));
    return Structure(area, strings);
  }

  // Any structure: `type`, a formatted area of `length` bytes, then the strings.
  SmbiosFixture& Other(std::uint8_t type, std::uint8_t length,
                       const std::vector<std::string>& strings = {}) {
    std::vector<std::uint8_t> area(length, 0x5A);
    area[0] = type;
    area[1] = length;
    area[2] = static_cast<std::uint8_t>(NextHandle_++);
    area[3] = 0;
    return Structure(area, strings);
  }

  SmbiosFixture& End() { return Other(127, 4); }

  SmbiosFixture& Raw(const std::vector<std::uint8_t>& bytes) {
    Bytes.insert(Bytes.end(), bytes.begin(), bytes.end());
    return *this;
  }

  // The table as a file that stands in for the firmware's (hibernest --smbios).
  void WriteTo(const std::string& path) const {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(Bytes.data()),
               static_cast<std::streamsize>(Bytes.size()));
  }

  std::vector<std::uint8_t> Bytes;

 private:
  SmbiosFixture& Structure(const std::vector<std::uint8_t>& area,
                           const std::vector<std::string>& strings) {
    Bytes.insert(Bytes.end(), area.begin(), area.end());
    for (const auto& text : strings) {
      Bytes.insert(Bytes.end(), text.begin(), text.end());
      Bytes.push_back(0);
    }
    if (strings.empty()) Bytes.push_back(0);
    Bytes.push_back(0);
    return *this;
  }

  std::uint16_t NextHandle_ = 0x0100;
};

}  // namespace hibernest::testing
