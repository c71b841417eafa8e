// The installed memory is the sum of the DIMM and SODIMM modules among the first 256,
// and every failure gives 0 with its message and code. Proved with SMBIOS tables built in the test.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <utility>

#include "diag/DebugConsole.h"
#include "platform/fake/FakeFirmwareTables.h"
#include "system/WmiInfo.h"
#include "system/tests/SmbiosFixture.h"

namespace hibernest {
namespace {

using testing::Device;
using testing::SizeKb;
using testing::SizeMb;
using testing::SmbiosFixture;

class WmiInfoTest : public ::testing::Test {
 protected:
  void TearDown() override {
    TWmiInfo::ReleaseInstance();
    TDebugConsole::ReleaseInstance();
  }

  std::uint32_t Query(const std::vector<std::uint8_t>& table) {
    TWmiInfo::ReleaseInstance();
    out.str("");
    tables.Table = table;
    return TWmiInfo::GetInstance(tables, out).GetPhysicalMemorySize();
  }

  std::vector<std::string> OutLines() const {
    std::vector<std::string> lines;
    std::istringstream text(out.str());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  std::size_t Count(const std::string& prefix) const {
    std::size_t count = 0;
    for (const auto& line : OutLines()) count += line.rfind(prefix, 0) == 0;
    return count;
  }

  const std::vector<std::string>& Log() { return TDebugConsole::GetInstance(false).PendingLines(); }

  FakeFirmwareTables tables;
  std::ostringstream out;
};

std::vector<std::uint8_t> Table(const std::vector<Device>& devices) {
  SmbiosFixture fixture;
  fixture.Other(16, 0x17);
  for (const auto& device : devices) fixture.Add(device);
  return fixture.End().Bytes;
}

TEST_F(WmiInfoTest, SumsTruncatedDimmAndSodimmSizes) {
  using testing::kSizeExtended;
  struct Case {
    const char* name;
    std::vector<Device> devices;
    std::uint32_t megabytes;
  };
  const Case cases[] = {
      {"two 4 GiB DIMMs", {{.Size = SizeMb(4096)}, {.Size = SizeMb(4096)}}, 8192},
      {"each SODIMM truncated before adding: 2 x 31.998 MB",
       {{.Size = SizeKb(32766), .FormFactor = testing::kSmbiosSodimm},
        {.Size = SizeKb(32766), .FormFactor = testing::kSmbiosSodimm}},
       62},
      {"a module under 1 MB adds nothing",
       {{.Size = SizeMb(1023), .FormFactor = testing::kSmbiosSodimm},
        {.Size = SizeKb(1023), .FormFactor = testing::kSmbiosSodimm}},
       1023},
      {"form factor 0 is not counted",
       {{.Size = SizeMb(2048)}, {.Size = SizeMb(4096), .FormFactor = testing::kSmbiosUnknown}},
       2048},
      {"only DIMM and SODIMM count",
       {{.Size = SizeMb(1024)},
        {.Size = SizeMb(2048), .FormFactor = testing::kSmbiosSodimm},
        {.Size = SizeMb(4096), .FormFactor = testing::kSmbiosRimm},
        {.Size = SizeMb(8192), .FormFactor = testing::kSmbiosOther}},
       3072},
      {"extended size", {{.Size = kSizeExtended, .ExtendedSize = 65536}}, 65536},
      {"a module of unknown size adds nothing to the others",
       {{.Size = testing::kSizeUnknown}, {.Size = SizeMb(1024)}},
       1024},
      {"a total past 32 bits keeps its low 32 bits",
       {{.Size = kSizeExtended, .ExtendedSize = 0x7FFFFFFF},
        {.Size = kSizeExtended, .ExtendedSize = 0x7FFFFFFF},
        {.Size = kSizeExtended, .ExtendedSize = 0x7FFFFFFF}},
       0x7FFFFFFDu},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Query(Table(c.devices)), c.megabytes) << c.name;
    EXPECT_EQ(Count("BankLabel="), c.devices.size()) << c.name;
  }
}

TEST_F(WmiInfoTest, WritesEachModulesPropertiesInOrder) {
  const auto table =
      Table({{.Size = SizeKb(32766), .FormFactor = testing::kSmbiosSodimm, .Bank = "BANK 1"},
             {.Size = testing::kSizeUnknown, .Bank = "BANK 2", .DataWidth = 0xFFFF}});
  Query(table);
  const std::vector<std::string> expected = {
      "Read the SMBIOS table (" + std::to_string(table.size()) + " bytes)",
      "BankLabel=BANK 1",
      "Capacity=31",
      "Caption=Physical Memory",
      "CreationClassName=Win32_PhysicalMemory",
      "DataWidth=64",
      "Description=Physical Memory",
      "BankLabel=BANK 2",
      "Capacity=0",
      "Caption=Physical Memory",
      "CreationClassName=Win32_PhysicalMemory",
      "DataWidth=",
      "Description=Physical Memory"};
  EXPECT_EQ(OutLines(), expected);
  EXPECT_EQ(Log(), std::vector<std::string>{"Capacity unknown: module BANK 2 not counted"});
}

TEST_F(WmiInfoTest, ReadsAtMost256Modules) {
  const std::vector<Device> devices(300, Device{.Size = SizeMb(1)});
  EXPECT_EQ(Query(Table(devices)), 256u);
  EXPECT_EQ(Count("BankLabel="), 256u);
  EXPECT_EQ(Count("Description="), 256u);
}

TEST_F(WmiInfoTest, TablesWithoutCountedModulesGiveZeroSilently) {
  const std::pair<std::vector<std::uint8_t>, std::size_t> cases[] = {
      {{}, 0},                                                // an empty table
      {SmbiosFixture().End().Bytes, 0},                       // nothing but its end
      {Table({{.Size = SizeMb(4096), .FormFactor = 0}}), 1},  // one module of form factor 0
  };
  for (const auto& [table, modules] : cases) {
    EXPECT_EQ(Query(table), 0u);
    EXPECT_EQ(Count("BankLabel="), modules);
  }
  EXPECT_TRUE(Log().empty());
}

TEST_F(WmiInfoTest, FailuresGiveZeroAndAreReportedToLogAndOutput) {
  struct Case {
    const char* name;
    std::function<void(FakeFirmwareTables&)> arrange;
    std::string message;
    const char* logCode;
    const char* outCode;
    bool tableRead;
  };
  auto truncated = Table({{.Size = SizeMb(4096)}, {.Size = SizeMb(4096)}});
  truncated.resize(truncated.size() - 50);  // into the second module
  const std::string truncatedAt =
      "Malformed SMBIOS table: the structure at offset " +
      std::to_string(SmbiosFixture().Other(16, 0x17).Add({}).Bytes.size()) +
      " is 40 bytes long but only ";
  const Case cases[] = {
      {"table cannot be read",
       [](FakeFirmwareTables& t) {
         t.Failure = "Failed to read the SMBIOS table /sys/x: Permission denied";
         t.FailureCode = 13;
       },
       "Failed to read the SMBIOS table /sys/x: Permission denied", "0000000D", "d", false},
      {"table cut off in a module", [&](FakeFirmwareTables& t) { t.Table = truncated; },
       truncatedAt, "0000004A", "4a", true},
  };
  for (const Case& c : cases) {
    TWmiInfo::ReleaseInstance();
    TDebugConsole::ReleaseInstance();
    out.str("");
    tables = FakeFirmwareTables();
    c.arrange(tables);
    EXPECT_EQ(TWmiInfo::GetInstance(tables, out).GetPhysicalMemorySize(), 0u) << c.name;

    ASSERT_EQ(Log().size(), 1u) << c.name;
    const std::string& logLine = Log()[0];
    EXPECT_EQ(logLine.rfind(c.message, 0), 0u) << logLine;
    EXPECT_EQ(logLine.substr(logLine.size() - 25), std::string(". Error code = 0x") + c.logCode)
        << logLine;

    // A table that was read is announced before it turns out broken; no module lines follow.
    const auto lines = OutLines();
    ASSERT_EQ(lines.size(), c.tableRead ? 2u : 1u) << c.name;
    const std::string& outLine = lines.back();
    EXPECT_EQ(outLine.substr(0, logLine.size() - 8), logLine.substr(0, logLine.size() - 8));
    EXPECT_EQ(outLine.substr(logLine.size() - 8), c.outCode) << outLine;
    EXPECT_EQ(Count("BankLabel="), 0u);
  }
}

TEST_F(WmiInfoTest, EveryQueryReadsTheTableAgain) {
  tables.Table = Table({{.Size = SizeMb(2048)}});
  TWmiInfo& info = TWmiInfo::GetInstance(tables, out);
  EXPECT_EQ(&TWmiInfo::GetInstance(tables, out), &info);
  EXPECT_EQ(info.GetPhysicalMemorySize(), 2048u);
  tables.Table = Table({{.Size = SizeMb(4096)}});
  EXPECT_EQ(info.GetPhysicalMemorySize(), 4096u);
  EXPECT_EQ(tables.Reads, 2);
}

}  // namespace
}  // namespace hibernest
