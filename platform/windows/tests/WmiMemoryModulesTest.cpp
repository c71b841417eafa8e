// The memory modules come from the management service for real (Wine's WMI): the query succeeds,
// capacities are byte counts in decimal, and a failing step names itself with its HRESULT.
#include <gtest/gtest.h>
#include <objbase.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <thread>

#include "diag/DebugConsole.h"
#include "platform/windows/WmiMemoryModules.h"
#include "system/WmiInfo.h"

namespace hibernest {
namespace {

constexpr const char* kConnected = "Connected to ROOT\\CIMV2 WMI namespace";

bool IsByteCount(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

class WmiMemoryModulesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    TWmiInfo::ReleaseInstance();
    TDebugConsole::ReleaseInstance();
  }
};

// Two reads in one process: the second finds the COM security already set and goes on.
TEST_F(WmiMemoryModulesTest, TheServiceListsModulesWithDecimalCapacities) {
  WmiMemoryModules wmi;
  const MemoryModuleRead read = wmi.ReadModules(kMaxMemoryModules);
  ASSERT_TRUE(read.Error.empty()) << read.Error << " " << std::hex << read.ErrorCode;
  EXPECT_EQ(read.Reached, kConnected);
  ASSERT_FALSE(read.Modules.empty());
  std::int64_t countedMb = 0;
  for (const MemoryModule& module : read.Modules) {
    EXPECT_TRUE(IsByteCount(module.Capacity)) << module.BankLabel << ": " << module.Capacity;
    if (module.FormFactor == kFormFactorDimm || module.FormFactor == kFormFactorSodimm) {
      countedMb += std::stoll(module.Capacity) / 1048576;
    }
  }

  std::ostringstream out;
  EXPECT_EQ(TWmiInfo::GetInstance(wmi, out).GetPhysicalMemorySize(),
            static_cast<std::uint32_t>(countedMb));
  EXPECT_EQ(out.str().rfind(std::string(kConnected) + "\nBankLabel=", 0), 0u) << out.str();
  EXPECT_TRUE(TDebugConsole::GetInstance(false).PendingLines().empty());

  EXPECT_TRUE(wmi.ReadModules(0).Modules.empty());
}

// A thread's own COM stays as it was: a single-threaded apartment is kept and used, and a
// thread without COM is left without it (a second initialisation answers S_OK, not S_FALSE).
TEST_F(WmiMemoryModulesTest, TheCallingThreadsComIsLeftAsItWas) {
  struct Case {
    const char* name;
    bool singleThreadedBefore;
    HRESULT initialisationAfter;
  };
  const Case cases[] = {
      {"single-threaded apartment", true, S_FALSE},
      {"no COM", false, S_OK},
  };
  for (const Case& c : cases) {
    MemoryModuleRead read;
    HRESULT after = E_FAIL;
    std::thread([&] {
      if (c.singleThreadedBefore) CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      read = WmiMemoryModules().ReadModules(kMaxMemoryModules);
      after = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      CoUninitialize();
      if (c.singleThreadedBefore) CoUninitialize();
    }).join();
    EXPECT_TRUE(read.Error.empty()) << c.name << ": " << read.Error;
    EXPECT_FALSE(read.Modules.empty()) << c.name;
    EXPECT_EQ(after, c.initialisationAfter) << c.name;
  }
}

TEST_F(WmiMemoryModulesTest, AFailingStepNamesItselfWithItsResult) {
  struct Case {
    const char* name;
    WmiMemoryModules wmi;
    const char* error;
    std::uint32_t code;
    const char* reached;
  };
  Case cases[] = {
      {"unknown namespace", WmiMemoryModules("root\\nosuch"), "Could not connect", 0x8004100E, ""},
      {"a query that is no WQL", WmiMemoryModules(WmiMemoryModules::kNamespace, "SELECT * FROM"),
       "Query for operating system name failed", 0x80041017, kConnected},
  };
  for (Case& c : cases) {
    const MemoryModuleRead read = c.wmi.ReadModules(kMaxMemoryModules);
    EXPECT_EQ(read.Error, c.error) << c.name;
    EXPECT_EQ(read.ErrorCode, c.code) << c.name << " " << std::hex << read.ErrorCode;
    EXPECT_EQ(read.Reached, c.reached) << c.name;
    EXPECT_TRUE(read.Modules.empty()) << c.name;
  }
}

TEST_F(WmiMemoryModulesTest, AFailedConnectionGivesZeroWithOneLogAndOneOutputLine) {
  WmiMemoryModules wmi("root\\nosuch");
  std::ostringstream out;
  EXPECT_EQ(TWmiInfo::GetInstance(wmi, out).GetPhysicalMemorySize(), 0u);
  EXPECT_EQ(TDebugConsole::GetInstance(false).PendingLines(),
            std::vector<std::string>{"Could not connect. Error code = 0x8004100E"});
  EXPECT_EQ(out.str(), "Could not connect. Error code = 0x8004100e\n");
}

}  // namespace
}  // namespace hibernest
