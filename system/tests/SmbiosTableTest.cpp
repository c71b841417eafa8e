// Memory devices are read from raw SMBIOS tables with their module properties, and broken
// tables are refused without reading past their end. Proved on tables built byte by byte.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "system/SmbiosTable.h"
#include "system/tests/SmbiosFixture.h"

namespace hibernest {
namespace {

using testing::Device;
using testing::SmbiosFixture;

MemoryModuleList Read(const std::vector<std::uint8_t>& bytes) { return ReadMemoryModules(bytes); }

// The BIOS and type 16 structures stand before the device, so the walk has to step over them,
// string set included, to find the one module. 8192 MB times 1048576 gives the expected 8589934592
// bytes.
TEST(SmbiosTableTest, ModuleCarriesBankLabelFormFactorCapacityWidthAndFixedTexts) {
  const auto list = Read(SmbiosFixture()
                             .Other(0, 0x18, {"Vendor", "1.0"})
                             .Other(16, 0x17)
                             .Add({.Size = testing::SizeMb(8192),
                                   .FormFactor = testing::kSmbiosSodimm,
                                   .Bank = "P0 CHANNEL A",
                                   .DataWidth = 64})
                             .End()
                             .Bytes);
  ASSERT_TRUE(list.Error.empty()) << list.Error;
  ASSERT_EQ(list.Modules.size(), 1u);
  const MemoryModule& module = list.Modules[0];
  EXPECT_EQ(module.BankLabel, "P0 CHANNEL A");
  EXPECT_EQ(module.FormFactor, 12);
  EXPECT_EQ(module.Capacity, "8589934592");
  EXPECT_EQ(module.DataWidth, 64);
  // These texts are not in the table. A MemoryModule carries them when nothing sets them, as
  // WmiInfoTest's expected output also shows.
  EXPECT_EQ(module.Caption, "Physical Memory");
  EXPECT_EQ(module.CreationClassName, "Win32_PhysicalMemory");
  EXPECT_EQ(module.Description, "Physical Memory");
}

TEST(SmbiosTableTest, CapacityFromSizeAndExtendedSize) {
  struct Case {
    const char* name;
    Device device;
    const char* capacity;
  };
  // Capacity is a decimal text in bytes: 32766 KB times 1024 is 33552384, and 0x80000400 without
  // its top bit is 1024 MB, or 1073741824. A record of 0x1B bytes ends before the extended size,
  // so 0x7FFF is taken as a plain 32767 MB. An unknown size still makes a module, with an empty
  // capacity, unlike the size 0 of an empty slot.
  const Case cases[] = {
      {"megabytes", {.Size = testing::SizeMb(4096)}, "4294967296"},
      {"kilobytes", {.Size = testing::SizeKb(32766)}, "33552384"},
      {"extended size in MB",
       {.Size = testing::kSizeExtended, .ExtendedSize = 65536},
       "68719476736"},
      {"extended size ignores its reserved top bit",
       {.Size = testing::kSizeExtended, .ExtendedSize = 0x80000400},
       "1073741824"},
      {"0x7FFF in a record too old for the extended size is 32767 MB",
       {.Size = testing::kSizeExtended, .ExtendedSize = 65536, .Length = 0x1B},
       "34358689792"},
      {"unknown size", {.Size = testing::kSizeUnknown}, ""},
  };
  for (const Case& c : cases) {
    const auto list = Read(SmbiosFixture().Add(c.device).End().Bytes);
    ASSERT_EQ(list.Modules.size(), 1u) << c.name;
    EXPECT_EQ(list.Modules[0].Capacity, c.capacity) << c.name;
  }
}

// A device of size 0 is skipped whatever its bank says, and the walk goes on: the full slot
// between two empty ones is still found.
TEST(SmbiosTableTest, EmptySlotsAreNoModules) {
  const auto list = Read(SmbiosFixture()
                             .Add({.Size = 0, .Bank = "EMPTY"})
                             .Add({.Bank = "FULL"})
                             .Add({.Size = 0})
                             .End()
                             .Bytes);
  ASSERT_EQ(list.Modules.size(), 1u);
  EXPECT_EQ(list.Modules[0].BankLabel, "FULL");
}

TEST(SmbiosTableTest, FormFactorsBecomeCimNumbers) {
  // SMBIOS value -> CIM value, for the whole SMBIOS list and past its end.
  const std::pair<std::uint8_t, std::uint16_t> mapping[] = {
      {0x00, 0},  {0x01, 1},  {0x02, 0}, {0x03, 7}, {0x04, 2}, {0x05, 1},  {0x06, 3},
      {0x07, 4},  {0x08, 6},  {0x09, 8}, {0x0A, 9}, {0x0B, 1}, {0x0C, 11}, {0x0D, 12},
      {0x0E, 13}, {0x0F, 24}, {0x10, 1}, {0x11, 0}, {0xFF, 0},
  };
  // These tables have no end structure, so a table that simply stops after a complete structure
  // must be read as well.
  for (const auto& [smbios, cim] : mapping) {
    const auto list = Read(SmbiosFixture().Add({.FormFactor = smbios}).Bytes);
    ASSERT_EQ(list.Modules.size(), 1u);
    // The cast prints the value as a number; a std::uint8_t would be streamed as a character.
    EXPECT_EQ(list.Modules[0].FormFactor, cim) << "SMBIOS form factor " << int(smbios);
  }
}

// Texts and widths that cannot be used leave the module in the list. An empty bank and a string
// number past the set both give an empty label, a width of 0xFFFF gives no value, and the escape
// byte and 0xFF each become a question mark while the printable "[2J" between them stays.
TEST(SmbiosTableTest, MissingAndOddTextsAndUnknownWidth) {
  SmbiosFixture fixture;
  fixture.Add({.Bank = "", .DataWidth = 0xFFFF}).Add({.Bank = "A\x1b[2J\xff"});
  // Taken before the third device is added, this is the offset where that device will start, so
  // adding 0x11 reaches the byte that holds its bank's string number.
  const std::size_t third = fixture.Bytes.size();
  fixture.Add({.Bank = "past the set"});
  fixture.Bytes[third + 0x11] = 9;  // its bank is string 9 of a set of two

  const auto list = Read(fixture.Bytes);
  ASSERT_TRUE(list.Error.empty()) << list.Error;
  ASSERT_EQ(list.Modules.size(), 3u);
  EXPECT_EQ(list.Modules[0].BankLabel, "");
  EXPECT_FALSE(list.Modules[0].DataWidth.has_value());
  EXPECT_EQ(list.Modules[1].BankLabel, "A?[2J?");
  EXPECT_EQ(list.Modules[2].BankLabel, "");
}

TEST(SmbiosTableTest, EndOfTableStopsTheWalkAndEmptyTablesHoldNothing) {
  // The bytes after the end structure would be refused as a structure of length 1, and the device
  // behind them would be a second module. One module and no error show that neither was looked at.
  const auto afterEnd = Read(SmbiosFixture().Add({}).End().Raw({0x00, 0x01, 0xFF}).Add({}).Bytes);
  EXPECT_TRUE(afterEnd.Error.empty()) << afterEnd.Error;
  EXPECT_EQ(afterEnd.Modules.size(), 1u);

  for (const auto& bytes : {std::vector<std::uint8_t>{}, SmbiosFixture().End().Bytes}) {
    const auto list = Read(bytes);
    EXPECT_TRUE(list.Error.empty()) << list.Error;
    EXPECT_TRUE(list.Modules.empty());
  }
}

TEST(SmbiosTableTest, MalformedTablesGiveNoModulesAndNameTheBrokenStructure) {
  // Each broken table starts with this valid device, so the empty module list below proves that
  // modules found before the break are dropped too.
  const auto good = SmbiosFixture().Add({}).Bytes;  // 0x28 + "DIMM 257\0BANK 0\0\0"
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* says;
  };
  // Two bytes hold a type and a length but not the handle that completes the four-byte header.
  std::vector<std::uint8_t> cutInHeader = good;
  cutInHeader.insert(cutInHeader.end(), {17, 0x28});
  std::vector<std::uint8_t> tooShort = good;
  tooShort.insert(tooShort.end(), {17, 3, 0, 0, 0, 0});
  // The length byte claims 0x28, or 40 bytes, while 8 were appended; both numbers must show up in
  // the message.
  std::vector<std::uint8_t> pastEnd = good;
  pastEnd.insert(pastEnd.end(), {17, 0x28, 0, 0, 0, 0, 0, 0});
  // Type 127 is the end marker, yet its string set is still checked: here the text runs into the
  // end of the table, and in the next case its single zero closes the string but not the set.
  std::vector<std::uint8_t> openStrings = good;
  openStrings.insert(openStrings.end(), {127, 4, 0, 0, 'x', 'y'});
  std::vector<std::uint8_t> oneZero = good;
  oneZero.insert(oneZero.end(), {127, 4, 0, 0, 'x', 0});
  const Case cases[] = {
      {"header cut off", cutInHeader, "cut off inside its header"},
      {"length below the header", tooShort, "length 3"},
      {"formatted area past the end", pastEnd, "40 bytes long but only 8 remain"},
      {"strings without a zero", openStrings, "string set"},
      {"strings without the closing zero", oneZero, "string set"},
  };
  // The broken structure begins right where the good one stops. By the layout noted above that is
  // 40 + 9 + 7 + 1, so offset 57.
  const std::string offset = "offset " + std::to_string(good.size());
  for (const Case& c : cases) {
    const auto list = Read(c.bytes);
    EXPECT_TRUE(list.Modules.empty()) << c.name;
    EXPECT_EQ(list.ErrorCode, SmbiosMalformedCode) << c.name;
    EXPECT_NE(list.Error.find(offset), std::string::npos) << c.name << ": " << list.Error;
    EXPECT_NE(list.Error.find(c.says), std::string::npos) << c.name << ": " << list.Error;
  }
}

// Each cut and each corruption is parsed from a buffer of exactly its size, so
// a read past the end is caught by the address sanitizer (and the heap checker).
TEST(SmbiosTableTest, EveryCutAndCorruptionStaysInsideTheTable) {
  const auto table = SmbiosFixture()
                         .Other(0, 0x18, {"Vendor", "1.0"})
                         .Other(16, 0x17)
                         .Add({.Bank = "BANK 0"})
                         .Add({.Size = testing::kSizeExtended, .ExtendedSize = 1 << 16})
                         .Other(20, 0x13)
                         .End()
                         .Bytes;
  ASSERT_EQ(Read(table).Modules.size(), 2u);

  // A vector may own more memory than its size, which would hide a short overrun; the array has no
  // such spare room. It is freed when the lambda returns, so the list must own its texts.
  const auto parseExactly = [](const std::vector<std::uint8_t>& bytes, std::size_t size) {
    auto copy = std::make_unique<std::uint8_t[]>(size);
    std::copy_n(bytes.begin(), size, copy.get());
    return ReadMemoryModules({copy.get(), size});
  };
  // A cut between two structures leaves a valid shorter table, and a cut inside one is an error.
  // The check therefore allows either outcome but not an error together with modules.
  for (std::size_t size = 0; size < table.size(); ++size) {
    const auto list = parseExactly(table, size);
    EXPECT_TRUE(list.Error.empty() || list.Modules.empty()) << "cut at " << size;
  }
  // The fixed seed makes the same 2000 tables on each run, so a failure can be repeated.
  std::mt19937 random(20240611);
  for (int round = 0; round < 2000; ++round) {
    auto bytes = table;
    for (int flip = 0; flip < 3; ++flip) {
      bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
    }
    // Besides up to three changed bytes, 0 to 7 bytes are taken off the end, so damaged lengths
    // also meet a shortened table.
    const auto list = parseExactly(bytes, bytes.size() - random() % 8);
    EXPECT_TRUE(list.Error.empty() || list.Modules.empty());
  }
}

}  // namespace
}  // namespace hibernest
