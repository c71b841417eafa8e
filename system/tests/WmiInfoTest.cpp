// The installed memory is the sum of the DIMM and SODIMM modules among the first 256, and every
// failure gives 0 with its message and code. Proved on module lists a fake port hands over.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "diag/DebugConsole.h"
#include "platform/fake/FakeMemoryModules.h"
#include "system/WmiInfo.h"

namespace hibernest {
namespace {

constexpr const char* kConnected = "Connected to ROOT\\CIMV2 WMI namespace";
constexpr std::uint16_t kUnknownFormFactor = 0;
constexpr std::uint16_t kRimm = 15;

// The defaults make a module that counts towards the total; a test names only what it varies. The
// caption, class name and description keep the values MemoryModule starts with.
MemoryModule Module(std::string capacity, std::uint16_t formFactor = kFormFactorDimm,
                    std::string bank = "BANK 0") {
  MemoryModule module;
  module.BankLabel = std::move(bank);
  module.FormFactor = formFactor;
  module.Capacity = std::move(capacity);
  module.DataWidth = 64;
  return module;
}

// TWmiInfo and TDebugConsole are single instances that outlive a test, while the port and the
// stream they work with belong to the fixture. Query therefore starts each round with fresh
// instances, and the helpers below read what that round left in the stream and the log.
class WmiInfoTest : public ::testing::Test {
 protected:
  // The TWmiInfo instance still refers to this fixture's port, so it must go before the fixture
  // does. Releasing the console keeps pending lines out of the next test.
  void TearDown() override {
    TWmiInfo::ReleaseInstance();
    TDebugConsole::ReleaseInstance();
  }

  // Everything from the round before is dropped first, so one test can call this in a loop and
  // check exact output and log lines each time.
  std::uint32_t Query(MemoryModuleRead answer) {
    TWmiInfo::ReleaseInstance();
    TDebugConsole::ReleaseInstance();
    out.str("");
    modules.Answer = std::move(answer);
    return TWmiInfo::GetInstance(modules, out).GetPhysicalMemorySize();
  }

  std::uint32_t QueryModules(std::vector<MemoryModule> list) {
    return Query({.Reached = kConnected, .Modules = std::move(list)});
  }

  // The newline that ends the output adds no empty last line, so the result can be compared with a
  // plain list of lines.
  std::vector<std::string> OutLines() const {
    std::vector<std::string> lines;
    std::istringstream text(out.str());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  std::size_t Count(const std::string& prefix) const {
    std::size_t count = 0;
    // Searching backwards from position 0 can match only at the start of the line; each match adds
    // 1.
    for (const auto& line : OutLines()) count += line.rfind(prefix, 0) == 0;
    return count;
  }

  // The lines belong to the current console instance, so look at them before the next Query
  // releases it.
  const std::vector<std::string>& Log() { return TDebugConsole::GetInstance(false).PendingLines(); }

  FakeMemoryModules modules;
  std::ostringstream out;
};

TEST_F(WmiInfoTest, SumsTruncatedDimmAndSodimmSizes) {
  struct Case {
    const char* name;
    std::vector<MemoryModule> modules;
    std::uint32_t megabytes;
  };
  // Each capacity is cut to whole megabytes before it is added: 1572864 bytes is 1.5 MB and counts
  // as 1, so two give 2 and not 3. In the last case each module is 2147483647 MB; three make
  // 0x17FFFFFFD, of which 0x7FFFFFFD remains.
  const Case cases[] = {
      {"two 4 GiB DIMMs", {Module("4294967296"), Module("4294967296")}, 8192},
      {"a SODIMM one byte short of 1 GiB", {Module("1073741823", kFormFactorSodimm)}, 1023},
      {"each module truncated before adding: 2 x 1.5 MB",
       {Module("1572864", kFormFactorSodimm), Module("1572864", kFormFactorSodimm)},
       2},
      {"form factor 0 is not counted",
       {Module("2147483648"), Module("4294967296", kUnknownFormFactor)},
       2048},
      {"only DIMM and SODIMM count",
       {Module("1073741824"), Module("2147483648", kFormFactorSodimm), Module("4294967296", kRimm),
        Module("8589934592", 1)},
       3072},
      {"a total past 32 bits keeps its low 32 bits",
       {Module("2251799812636672"), Module("2251799812636672"), Module("2251799812636672")},
       0x7FFFFFFDu},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QueryModules(c.modules), c.megabytes) << c.name;
    // A module of another form factor is missing from the sum but not from the output, and leaving
    // it out is not logged.
    EXPECT_EQ(Count("BankLabel="), c.modules.size()) << c.name;
    EXPECT_TRUE(Log().empty()) << c.name;
  }
}

TEST_F(WmiInfoTest, ACapacityThatIsNoByteCountAddsNothingToTheOthers) {
  // Signs, trailing spaces, hexadecimal and a number beyond 64 bits all count as unknown, while
  // the valid 1024 MB module next to them is still added.
  for (const char* capacity :
       {"", "abc", "-1048576", "1048576 ", "0x100000", "99999999999999999999"}) {
    EXPECT_EQ(QueryModules({Module(capacity, kFormFactorDimm, "BANK 7"), Module("1073741824")}),
              1024u)
        << capacity;
    EXPECT_EQ(OutLines()[2], "Capacity=0") << capacity;
    EXPECT_EQ(Log(), std::vector<std::string>{"Capacity unknown: module BANK 7 not counted"});
  }
}

TEST_F(WmiInfoTest, WritesWhereItReadAndEachModulesPropertiesInOrder) {
  MemoryModule unknownWidth = Module("", kFormFactorDimm, "BANK 2");
  unknownWidth.DataWidth.reset();
  unknownWidth.Caption = "Physical Memory 2";
  // 33552384 bytes is 2048 short of 32 MB and so is written as 31. A missing width leaves nothing
  // after the equals sign, whereas an unknown capacity is written as 0.
  QueryModules({Module("33552384", kFormFactorSodimm, "BANK 1"), unknownWidth});
  const std::vector<std::string> expected = {kConnected,
                                             "BankLabel=BANK 1",
                                             "Capacity=31",
                                             "Caption=Physical Memory",
                                             "CreationClassName=Win32_PhysicalMemory",
                                             "DataWidth=64",
                                             "Description=Physical Memory",
                                             "BankLabel=BANK 2",
                                             "Capacity=0",
                                             "Caption=Physical Memory 2",
                                             "CreationClassName=Win32_PhysicalMemory",
                                             "DataWidth=",
                                             "Description=Physical Memory"};
  EXPECT_EQ(OutLines(), expected);
}

TEST_F(WmiInfoTest, ReadsAtMost256ModulesEvenFromAPortThatHandsOverMore) {
  // 300 modules of 1 MB each would add up to 300; the sum of 256 shows that the limit is kept
  // after the port has answered, not just passed to it.
  EXPECT_EQ(QueryModules(std::vector<MemoryModule>(300, Module("1048576"))), 256u);
  EXPECT_EQ(modules.AskedFor, 256u);
  EXPECT_EQ(Count("BankLabel="), 256u);
  // The description is the last line of a module, so this shows that the last one was written to
  // its end.
  EXPECT_EQ(Count("Description="), 256u);
}

TEST_F(WmiInfoTest, NoModulesGiveZeroAndNoModuleLines) {
  EXPECT_EQ(QueryModules({}), 0u);
  EXPECT_EQ(OutLines(), std::vector<std::string>{kConnected});
  EXPECT_TRUE(Log().empty());
}

TEST_F(WmiInfoTest, FailuresGiveZeroOneLogLineAndTheirOutputLines) {
  struct Case {
    const char* name;
    MemoryModuleRead answer;
    std::string logLine;
    std::vector<std::string> outLines;
  };
  // The log writes the code with eight upper-case digits and always as "Error code"; the output
  // writes it in lower case without padding and under the name the answer gives. So 13 is
  // 0x0000000D in one and 0xd in the other. The third answer brings a 4 GiB module along with its
  // error, and still the size is 0 and no module line appears.
  const Case cases[] = {
      {"connect fails",
       {.Error = "Could not connect", .ErrorCode = 0x8004100E},
       "Could not connect. Error code = 0x8004100E",
       {"Could not connect. Error code = 0x8004100e"}},
      {"the locator's own name for the code",
       {.Error = "Failed to create IWbemLocator object",
        .ErrorCode = 0x80040154,
        .OutputCodeName = "Err code"},
       "Failed to create IWbemLocator object. Error code = 0x80040154",
       {"Failed to create IWbemLocator object. Err code = 0x80040154"}},
      {"a step after the connection",
       {.Reached = kConnected,
        .Modules = {Module("4294967296")},
        .Error = "Query for operating system name failed",
        .ErrorCode = 0x80041010},
       "Query for operating system name failed. Error code = 0x80041010",
       {kConnected, "Query for operating system name failed. Error code = 0x80041010"}},
      {"a small code keeps 8 digits in the log and none to spare on output",
       {.Error = "Failed to read the SMBIOS table /sys/x: Permission denied", .ErrorCode = 13},
       "Failed to read the SMBIOS table /sys/x: Permission denied. Error code = 0x0000000D",
       {"Failed to read the SMBIOS table /sys/x: Permission denied. Error code = 0xd"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Query(c.answer), 0u) << c.name;
    EXPECT_EQ(Log(), std::vector<std::string>{c.logLine}) << c.name;
    EXPECT_EQ(OutLines(), c.outLines) << c.name;
  }
}

TEST_F(WmiInfoTest, EveryQueryReadsTheModulesAgain) {
  modules.Answer = {.Modules = {Module("2147483648")}};
  // This test goes around Query to keep one instance over two answers: the second size can only
  // come from reading the port again.
  TWmiInfo& info = TWmiInfo::GetInstance(modules, out);
  EXPECT_EQ(&TWmiInfo::GetInstance(modules, out), &info);
  EXPECT_EQ(info.GetPhysicalMemorySize(), 2048u);
  modules.Answer = {.Modules = {Module("4294967296")}};
  EXPECT_EQ(info.GetPhysicalMemorySize(), 4096u);
  EXPECT_EQ(modules.Reads, 2);
}

}  // namespace
}  // namespace hibernest
