/*
 * Builds made-up GPT drives and carries them to and from the text file that both programs share.
 * The builders fill in a layout the way a real table would have it, and Places boils one down to
 * tuples that a test can compare. On the way to the file a layout becomes bytes and then
 * hexadecimal text; reading takes the same steps backwards and gives up at the first that fails.
 */
#include "platform/windows/tests/TestDrives.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/windows/DiskRequestBuffers.h"
#include "platform/windows/WideText.h"

namespace hibernest {
namespace {

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// The reverse of Hex: "a5" gives 10, then 10 * 16 + 5 = 165. An odd length, a capital or any other
// character gives nothing; an empty text gives no bytes.
std::optional<std::vector<std::uint8_t>> FromHex(const std::string& text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    std::uint8_t byte = 0;
    for (const char c : text.substr(i, 2)) {
      const auto at = std::string("0123456789abcdef").find(c);
      if (at == std::string::npos) return std::nullopt;
      byte = static_cast<std::uint8_t>(byte * 16 + at);
    }
    bytes.push_back(byte);
  }
  return bytes;
}

}  // namespace

const Guid kBasicData = *Guid::Parse("EBD0A0A2-B9E5-4433-87C0-68B9B7D26599");
const Guid kRapidStart = *Guid::Parse("D3BFE2DE-3DAF-11DF-BA40-E3A556D89593");

PartitionEntry GptEntry(std::int32_t number, std::int64_t startMiB, std::int64_t sizeMiB,
                        const Guid& type) {
  PartitionEntry entry;
  entry.PartitionStyle = 1;
  entry.StartingOffset = startMiB * kMiB;
  entry.PartitionLength = sizeMiB * kMiB;
  entry.PartitionNumber = number;
  entry.Gpt.PartitionType = type;
  // 10 + number must have two digits to fill the last group of the GUID, so numbers run from 0 to
  // 89; partition 3 gets an id that ends in 13.
  entry.Gpt.PartitionId =
      *Guid::Parse("00000000-0000-4000-8000-0000000000" + std::to_string(10 + number));
  return entry;
}

TestDrive GptDrive(std::int64_t sizeMiB, std::vector<PartitionEntry> entries) {
  TestDrive drive;
  drive.Size = sizeMiB * kMiB;
  drive.Product = "Test_Disk";
  drive.Layout.PartitionStyle = 1;
  drive.Layout.GptDiskId = *Guid::Parse("11111111-2222-4333-8444-555555555555");
  // Sectors 0 to 33 hold the protective MBR, the GPT header and 32 sectors of entries (128 of 128
  // bytes each).
  drive.Layout.GptStartingUsableOffset = 34 * 512;
  // The backup table takes 33 sectors at the end, so 34 + 33 = 67 are not usable.
  drive.Layout.GptUsableLength = drive.Size - 67 * 512;
  drive.Layout.GptMaxPartitionCount = 128;
  drive.Layout.Entries = std::move(entries);
  return drive;
}

std::vector<Place> Places(const TestDrive& drive) {
  std::vector<Place> places;
  for (const PartitionEntry& e : drive.Layout.Entries) {
    // Unused slots of the table have no length and are no places.
    if (e.PartitionLength == 0) continue;
    places.emplace_back(e.PartitionNumber, e.StartingOffset / kMiB, e.PartitionLength / kMiB,
                        e.Gpt.PartitionType == kRapidStart);
  }
  return places;
}

std::optional<std::vector<TestDrive>> ReadTestDrives(const std::string& file) {
  std::ifstream in(std::filesystem::path(WideFromUtf8(file)));
  if (!in) return std::nullopt;
  std::vector<TestDrive> drives;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    TestDrive drive;
    std::string layout;
    // Blanks separate the fields, which is why a product name may not hold one. An empty line
    // counts as malformed, while a file without lines gives an empty list.
    if (!(words >> drive.Size >> drive.Removable >> drive.Product >> layout)) return std::nullopt;
    const auto bytes = FromHex(layout);
    const auto read = bytes ? LayoutFromBytes(*bytes) : std::nullopt;
    if (!read) return std::nullopt;
    drive.Layout = *read;
    drives.push_back(std::move(drive));
  }
  return drives;
}

bool WriteTestDrives(const std::string& file, const std::vector<TestDrive>& drives) {
  const std::string next = file + ".next";
  {
    // The block closes the stream before the move, since Windows does not rename a file that is
    // open without delete sharing.
    std::ofstream out(std::filesystem::path(WideFromUtf8(next)), std::ios::trunc);
    for (const TestDrive& drive : drives) {
      out << drive.Size << ' ' << drive.Removable << ' ' << drive.Product << ' '
          << Hex(LayoutToBytes(drive.Layout)) << '\n';
    }
    if (!out.flush()) return false;
  }
  // Replacing by a move keeps a reader from ever seeing a half-written list.
  return MoveFileExW(WideFromUtf8(next).c_str(), WideFromUtf8(file).c_str(),
                     MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace hibernest
