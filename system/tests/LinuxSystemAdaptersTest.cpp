// The Linux adapters read a raw SMBIOS table file whole or report why not, and describe
// the running system for the log. Proved on table and os-release files written by the test.
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "diag/DebugConsole.h"
#include "platform/linux/LinuxFirmwareTables.h"
#include "platform/linux/LinuxSystemVersion.h"
#include "system/OsVersion.h"
#include "system/SmbiosMemoryModules.h"
#include "system/WmiInfo.h"
#include "system/tests/SmbiosFixture.h"

namespace hibernest {
namespace {

// Feeds the Linux adapters files written into a scratch folder and follows the result up to the
// shared objects that use it. Table bytes go through the firmware reader into the memory summary,
// and os-release text goes through the version reader into the logged system name. The WMI,
// version and console objects are process-wide, so TearDown releases them; otherwise the next test
// would get an object built from this test's input.
class LinuxSystemAdaptersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/hibernest-system-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    TWmiInfo::ReleaseInstance();
    TOsVersion::ReleaseInstance();
    TDebugConsole::ReleaseInstance();
    std::filesystem::remove_all(folder);
  }

  // Returns the full path, ready for an adapter's constructor. The stream is a temporary, so the
  // file is closed and complete before the path is returned.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::string folder;
};

TEST_F(LinuxSystemAdaptersTest, TableFileGivesTheInstalledMemory) {
  const auto table = testing::SmbiosFixture()
                         .Other(16, 0x17)
                         .Add({.Size = testing::SizeMb(4096), .Bank = "BANK 0"})
                         .Add({.Size = testing::SizeMb(4096), .Bank = "BANK 1"})
                         .End()
                         .Bytes;
  // Built from a pair of iterators because the table contains zero bytes, at which a C string
  // would end.
  LinuxFirmwareTables tables(Write("dmi.bin", std::string(table.begin(), table.end())));
  const SmbiosTableRead read = tables.ReadSmbiosTable();
  ASSERT_TRUE(read.Table.has_value()) << read.Message;
  // The reader must hand back every byte, including the type 16 structure and the end marker;
  // picking out memory devices is left to SmbiosMemoryModules.
  EXPECT_EQ(*read.Table, table);

  std::ostringstream out;
  SmbiosMemoryModules memory(tables);
  // Two modules of 4096 MB add up to 8192, and the type 16 structure adds nothing.
  EXPECT_EQ(TWmiInfo::GetInstance(memory, out).GetPhysicalMemorySize(), 8192u);
  EXPECT_NE(out.str().find("BankLabel=BANK 1\n"), std::string::npos);
}

TEST_F(LinuxSystemAdaptersTest, UnreadableTablesReportPathAndErrno) {
  struct Case {
    std::string path;
    std::uint32_t code;
    const char* says;
  };
  // The codes are Linux errno values: 2 is ENOENT and 21 is EISDIR. A directory can be opened for
  // reading and fails only when read, so the second row checks that a failure after a successful
  // open is reported too.
  const Case cases[] = {
      {folder + "/missing.bin", 2, "No such file or directory"},
      {folder, 21, "Is a directory"},
  };
  for (const Case& c : cases) {
    const SmbiosTableRead read = LinuxFirmwareTables(c.path).ReadSmbiosTable();
    EXPECT_FALSE(read.Table.has_value());
    EXPECT_EQ(read.ErrorCode, c.code);
    EXPECT_EQ(read.Message, "Failed to read the SMBIOS table " + c.path + ": " + c.says);
  }
  // Without --smbios the firmware's own table is read (unreadable on most test machines).
  const SmbiosTableRead firmware = LinuxFirmwareTables().ReadSmbiosTable();
  // Whether this file can be read depends on the machine and the user, so only the start of the
  // message is checked, not the reason, and a successful read passes as well.
  if (!firmware.Table) {
    EXPECT_EQ(firmware.Message.rfind("Failed to read the SMBIOS table " +
                                         std::string(LinuxFirmwareTables::kFirmwarePath) + ": ",
                                     0),
              0u);
  }
}

TEST_F(LinuxSystemAdaptersTest, PrettyNameUndoesShellQuoting) {
  // Covers double quotes, single quotes, and backslash escapes both outside and inside quotes. The
  // escape character 0x1B becomes a question mark, so a name cannot send control sequences to the
  // log. A commented-out line or an empty text gives an empty name.
  const std::pair<const char*, const char*> cases[] = {
      {"NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Fedora Linux 40 (Workstation Edition)'\n",
       "Fedora Linux 40 (Workstation Edition)"},
      {"PRETTY_NAME=Alpine\\ Linux\n", "Alpine Linux"},
      {"PRETTY_NAME=\"Say \\\"hi\\\" for \\$5\"\n", "Say \"hi\" for $5"},
      {"PRETTY_NAME=\"bad\x1b[31m\"\n", "bad?[31m"},
      {"# PRETTY_NAME=\"comment\"\nNAME=x\n", ""},
      {"", ""},
  };
  for (const auto& [text, name] : cases) {
    EXPECT_EQ(LinuxSystemVersion::PrettyNameOf(text), name) << text;
  }
}

TEST_F(LinuxSystemAdaptersTest, NameLineTellsDistributionKernelAndBitness) {
  // Creates the console object without a console, so logged lines stay pending and can be compared
  // at the end.
  TDebugConsole::GetInstance(false);
  LinuxSystemVersion system(Write("os-release", "PRETTY_NAME=\"Testix 1.0\"\n"));
  const VersionRecord record = system.ReadVersion();
  utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  EXPECT_TRUE(record.VersionKnown);
  EXPECT_EQ(record.Platform, VersionPlatformLinux);
  EXPECT_EQ(record.KernelRelease, names.release);
  EXPECT_FALSE(record.Wow64);

  const TOsVersion& os = TOsVersion::GetInstance(system);
  EXPECT_EQ(os.PlatformCode, PlatformUnknown);
  // Bitness is checked only on x86_64. Elsewhere this is empty, and the prefix below ends with the
  // space after the kernel release.
  const std::string bits = std::string(names.machine) == "x86_64" ? "64" : "";
  EXPECT_EQ(os.OsName.rfind("Testix 1.0 kernel " + std::string(names.release) + " " + bits, 0), 0u)
      << os.OsName;
  // Comparing the whole list also shows that the name is logged once and nothing else is.
  EXPECT_EQ(TDebugConsole::GetInstance(false).PendingLines(), std::vector<std::string>{os.OsName});
}

}  // namespace
}  // namespace hibernest
