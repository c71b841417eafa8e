// The firmware's SMBIOS table becomes the modules of the memory port: what was read, the modules
// up to the limit, and a failed read or a malformed table as an error. Proved on tables built here.
#include <gtest/gtest.h>

#include "platform/fake/FakeFirmwareTables.h"
#include "system/SmbiosMemoryModules.h"
#include "system/SmbiosTable.h"
#include "system/tests/SmbiosFixture.h"

namespace hibernest {
namespace {

using testing::SizeMb;
using testing::SmbiosFixture;

std::vector<std::uint8_t> TwoModules() {
  return SmbiosFixture()
      .Other(16, 0x17)
      .Add({.Size = SizeMb(4096), .Bank = "BANK 0"})
      .Add({.Size = SizeMb(2048), .FormFactor = testing::kSmbiosSodimm, .Bank = "BANK 1"})
      .End()
      .Bytes;
}

TEST(SmbiosMemoryModulesTest, ATableGivesItsModulesUpToTheLimit) {
  FakeFirmwareTables tables;
  tables.Table = TwoModules();
  SmbiosMemoryModules memory(tables);

  const MemoryModuleRead read = memory.ReadModules(256);
  EXPECT_EQ(read.Reached,
            "Read the SMBIOS table (" + std::to_string(tables.Table.size()) + " bytes)");
  EXPECT_TRUE(read.Error.empty()) << read.Error;
  ASSERT_EQ(read.Modules.size(), 2u);
  EXPECT_EQ(read.Modules[0].BankLabel, "BANK 0");
  EXPECT_EQ(read.Modules[0].Capacity, "4294967296");
  EXPECT_EQ(read.Modules[1].FormFactor, 12);

  const MemoryModuleRead limited = memory.ReadModules(1);
  ASSERT_EQ(limited.Modules.size(), 1u);
  EXPECT_EQ(limited.Modules[0].BankLabel, "BANK 0");
  EXPECT_EQ(tables.Reads, 2);  // every read asks the firmware again
}

TEST(SmbiosMemoryModulesTest, AFailedReadOrAMalformedTableIsAnError) {
  FakeFirmwareTables unreadable;
  unreadable.Failure = "Failed to read the SMBIOS table /sys/x: Permission denied";
  unreadable.FailureCode = 13;
  const MemoryModuleRead failed = SmbiosMemoryModules(unreadable).ReadModules(256);
  EXPECT_EQ(failed.Error, unreadable.Failure);
  EXPECT_EQ(failed.ErrorCode, 13u);
  EXPECT_EQ(failed.OutputCodeName, "Error code");
  EXPECT_TRUE(failed.Reached.empty());  // nothing was read

  FakeFirmwareTables truncated;
  truncated.Table = TwoModules();
  // Cut into the second module.
  truncated.Table.erase(truncated.Table.end() - 50, truncated.Table.end());
  const MemoryModuleRead broken = SmbiosMemoryModules(truncated).ReadModules(256);
  EXPECT_EQ(broken.Reached,
            "Read the SMBIOS table (" + std::to_string(truncated.Table.size()) + " bytes)");
  EXPECT_EQ(broken.Error.rfind("Malformed SMBIOS table: the structure at offset ", 0), 0u)
      << broken.Error;
  EXPECT_EQ(broken.ErrorCode, SmbiosMalformedCode);
  EXPECT_TRUE(broken.Modules.empty());
}

}  // namespace
}  // namespace hibernest
