// The Windows program's workflows end to end under Wine: hibernest.exe's code on made-up drives
// in a file, and a stand-in diskpart.exe in the system folder that keeps every script and command.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "disk/Guid.h"
#include "platform/InterpreterExitStatus.h"
#include "platform/windows/SystemFolder.h"
#include "platform/windows/WindowsChildProcesses.h"
#include "platform/windows/WindowsScriptFiles.h"
#include "platform/windows/tests/TestDrives.h"
#include "platform/windows/tests/WineTestPaths.h"

namespace hibernest {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kMiB = 1048576;
const Guid kBasicData = *Guid::Parse("EBD0A0A2-B9E5-4433-87C0-68B9B7D26599");
const Guid kRapidStart = *Guid::Parse("D3BFE2DE-3DAF-11DF-BA40-E3A556D89593");
const char* const kSetId = "set id=D3BFE2DE-3DAF-11DF-BA40-E3A556D89593";

struct ProgramRun {
  std::string Output;
  std::uint32_t ExitCode = 0;
};

PartitionEntry GptEntry(std::int32_t number, std::int64_t startMiB, std::int64_t sizeMiB,
                        const Guid& type) {
  PartitionEntry entry;
  entry.PartitionStyle = 1;
  entry.StartingOffset = startMiB * kMiB;
  entry.PartitionLength = sizeMiB * kMiB;
  entry.PartitionNumber = number;
  entry.Gpt.PartitionType = type;
  entry.Gpt.PartitionId =
      *Guid::Parse("00000000-0000-4000-8000-0000000000" + std::to_string(10 + number));
  return entry;
}

// A GPT drive of `sizeMiB` with the partitions given, as a fresh table has it.
TestDrive GptDrive(std::int64_t sizeMiB, std::vector<PartitionEntry> entries) {
  TestDrive drive;
  drive.Size = sizeMiB * kMiB;
  drive.Product = "Test_Disk";
  drive.Layout.PartitionStyle = 1;
  drive.Layout.GptDiskId = *Guid::Parse("11111111-2222-4333-8444-555555555555");
  drive.Layout.GptStartingUsableOffset = 34 * 512;
  drive.Layout.GptUsableLength = drive.Size - 67 * 512;
  drive.Layout.GptMaxPartitionCount = 128;
  drive.Layout.Entries = std::move(entries);
  return drive;
}

// (number, start MiB, size MiB, Rapid Start?) of each partition of a drive.
using Place = std::tuple<std::int32_t, std::int64_t, std::int64_t, bool>;
std::vector<Place> Places(const TestDrive& drive) {
  std::vector<Place> places;
  for (const PartitionEntry& e : drive.Layout.Entries) {
    if (e.PartitionLength == 0) continue;
    places.emplace_back(e.PartitionNumber, e.StartingOffset / kMiB, e.PartitionLength / kMiB,
                        e.Gpt.PartitionType == kRapidStart);
  }
  return places;
}

// The Windows version Wine reports to the programs of one file name, for as long as it lives.
class WineVersionFor {
 public:
  WineVersionFor(const std::wstring& program, const std::wstring& version)
      : Key_(L"Software\\Wine\\AppDefaults\\" + program) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, Key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) == ERROR_SUCCESS) {
      RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                     static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
      RegCloseKey(key);
    }
  }
  ~WineVersionFor() { RegDeleteTreeW(HKEY_CURRENT_USER, Key_.c_str()); }

 private:
  std::wstring Key_;
};

std::string TempFolder() {
  wchar_t temp[MAX_PATH];
  const DWORD length = GetTempPathW(MAX_PATH, temp);
  return fs::path(std::wstring(temp, length)).string();
}

class WindowsWorkflow : public ::testing::Test {
 protected:
  void SetUp() override {
    folder =
        fs::temp_directory_path() / ("hibernest-workflow-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder);
    drives = (folder / "drives.txt").string();
    SetEnvironmentVariableW(L"HIBERNEST_TEST_DRIVES", fs::path(drives).wstring().c_str());
    // The test prefix's own system folder: diskpart.exe is looked for nowhere else.
    ASSERT_TRUE(CopyFileW(fs::path(WindowsPathOf(HIBERNEST_STANDIN)).wstring().c_str(),
                          fs::path(SystemFolder() + "diskpart.exe").wstring().c_str(), FALSE));
  }
  void TearDown() override { fs::remove_all(folder); }

  ProgramRun Hibernest(std::vector<std::string> arguments,
                       const std::string& program = WindowsPathOf(HIBERNEST_TEST_DRIVES_PROGRAM)) {
    arguments.insert(arguments.begin(), program);
    ChildStart started = WindowsChildProcesses().Start(arguments);
    if (!started.Child) return {started.Failure, 0xFFFFFFFF};
    ProgramRun run;
    char buffer[256];
    while (const std::size_t got = started.Child->ReadOutput(buffer, sizeof buffer)) {
      run.Output.append(buffer, got);
    }
    run.ExitCode = started.Child->WaitForExit();
    std::erase(run.Output, '\r');  // the text mode's line ends
    return run;
  }

  std::vector<TestDrive> Drives() {
    return ReadTestDrives(drives).value_or(std::vector<TestDrive>{});
  }

  // Every script the stand-in got, without line ends, and its command lines.
  std::vector<std::string> Scripts() { return Lines("script:"); }
  std::vector<std::string> CommandLines() { return Lines("command line: "); }

  std::vector<std::string> Lines(const std::string& kind) {
    std::ifstream in(fs::path(drives + ".diskpart.log"));
    std::vector<std::string> found;
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.starts_with("command line: ")) {
        if (kind != "script:") found.push_back(line.substr(kind.size()));
      } else if (line == "script:") {
        if (kind == "script:") found.emplace_back();
      } else if (kind == "script:" && !found.empty()) {
        found.back() += (found.back().empty() ? "" : " | ") + line;
      }
    }
    return found;
  }

  fs::path folder;
  std::string drives;
};

TEST_F(WindowsWorkflow, CreateInFreeSpaceRunsTheSystemsDiskPartByFullPath) {
  ASSERT_TRUE(WriteTestDrives(drives, {GptDrive(1024, {GptEntry(1, 1, 512, kBasicData)})}));
  const ProgramRun run = Hibernest({"--create", "--size", "64"});
  EXPECT_EQ(run.ExitCode, 0u) << run.Output;
  EXPECT_NE(run.Output.find(".....Done."), std::string::npos) << run.Output;
  ASSERT_EQ(Drives().size(), 1u);
  EXPECT_EQ(Places(Drives()[0]), (std::vector<Place>{{1, 1, 512, false}, {2, 513, 64, true}}));
  EXPECT_EQ(Scripts(),
            std::vector<std::string>{"select disk 0 | create partition primary size=64 | " +
                                     std::string(kSetId) + " | exit"});
  // The system's own diskpart, by full path, with the script alone.
  EXPECT_EQ(CommandLines(), std::vector<std::string>{SystemFolder() + "diskpart.exe /S " +
                                                     TempFolder() + "DPINPUT.TXT"});
}

TEST_F(WindowsWorkflow, DeleteGivesTheSpaceBackToThePartitionBefore) {
  ASSERT_TRUE(WriteTestDrives(
      drives, {GptDrive(1024, {GptEntry(1, 1, 100, kBasicData), GptEntry(2, 101, 412, kBasicData),
                               GptEntry(3, 513, 64, kRapidStart)})}));
  const ProgramRun run = Hibernest({"--delete"});
  EXPECT_EQ(run.ExitCode, 0u) << run.Output;
  EXPECT_NE(run.Output.find(".....Done."), std::string::npos) << run.Output;
  EXPECT_EQ(Places(Drives()[0]), (std::vector<Place>{{1, 1, 100, false}, {2, 101, 476, false}}));
  EXPECT_EQ(Scripts(), (std::vector<std::string>{
                           "select disk 0 | select partition 3 | delete partition | exit",
                           "select disk 0 | select partition 2 | extend size=64 | exit"}));
}

TEST_F(WindowsWorkflow, AFullDriveIsShrunkFromTheLastPartitionBeforeTheCreate) {
  ASSERT_TRUE(WriteTestDrives(drives, {GptDrive(1024, {GptEntry(1, 1, 300, kBasicData),
                                                       GptEntry(2, 301, 722, kBasicData)})}));
  const ProgramRun run = Hibernest({"--create", "--size", "64"});
  EXPECT_EQ(run.ExitCode, 0u) << run.Output;
  EXPECT_EQ(Places(Drives()[0]),
            (std::vector<Place>{{1, 1, 300, false}, {2, 301, 658, false}, {3, 959, 64, true}}));
  // Where no primary partition fits, a logical one is tried before a shrink.
  const std::string create = "create partition primary size=64 | " + std::string(kSetId);
  const std::string logical = "create partition logical size=64 | " + std::string(kSetId);
  EXPECT_EQ(Scripts(),
            (std::vector<std::string>{
                "select disk 0 | " + create + " | exit", "select disk 0 | " + logical + " | exit",
                "select disk 0 | select partition 2 | shrink desired=64 | exit",
                "select disk 0 | " + create + " | exit"}));
}

TEST_F(WindowsWorkflow, ADeviceInUseAfterTheCreateGetsItsTypeByAScriptOfItsOwn) {
  ASSERT_TRUE(WriteTestDrives(drives, {GptDrive(1024, {GptEntry(1, 1, 512, kBasicData)})}));
  std::ofstream(fs::path(drives + ".answers")) << "0x80042413\n";
  const ProgramRun run = Hibernest({"--create", "--size", "64"});
  EXPECT_EQ(run.ExitCode, 0u) << run.Output;
  EXPECT_EQ(Places(Drives()[0]), (std::vector<Place>{{1, 1, 512, false}, {2, 513, 64, true}}));
  ASSERT_EQ(Scripts().size(), 2u);
  EXPECT_EQ(Scripts()[1],
            "select disk 0 | select partition 2 | " + std::string(kSetId) + " | exit");
}

TEST_F(WindowsWorkflow, ListShowsTheFixedDrivesAndAFailedStepIsReported) {
  TestDrive stick = GptDrive(512, {});
  stick.Removable = true;
  stick.Product = "USB_Stick";
  ASSERT_TRUE(WriteTestDrives(drives, {GptDrive(1024, {GptEntry(1, 1, 512, kBasicData)}), stick}));
  const ProgramRun list = Hibernest({"--list"});
  EXPECT_EQ(list.ExitCode, 0u) << list.Output;
  EXPECT_NE(list.Output.find("DiskNum=0\nPartitionStyle=GPT\nPartCount=1\n"), std::string::npos)
      << list.Output;
  EXPECT_EQ(list.Output.find("DiskNum=1"), std::string::npos) << list.Output;

  // Every step refused: the drive stays as it was.
  std::ofstream(fs::path(drives + ".answers")) << "1\n1\n1\n1\n1\n1\n1\n1\n";
  const auto before = Drives();
  const ProgramRun failed = Hibernest({"--create", "--size", "64"});
  EXPECT_EQ(failed.ExitCode, 1u) << failed.Output;
  EXPECT_NE(failed.Output.find(".....Failed."), std::string::npos) << failed.Output;
  EXPECT_EQ(Places(Drives()[0]), Places(before[0]));
}

// PlatformCode 3: a 32-bit Hibernest on XP x64 (Wine's version setting for the program's own
// name) has every script run through nativecmd beside it and cmd, which hands diskpart the
// command with its quotes.
TEST_F(WindowsWorkflow, OnXp64A32BitHibernestRunsDiskPartThroughTheLauncher) {
  ASSERT_TRUE(WriteTestDrives(drives, {GptDrive(1024, {GptEntry(1, 1, 512, kBasicData)})}));
  const fs::path programs = folder / "programs";
  fs::create_directories(programs);
  fs::copy_file(WindowsPathOf(HIBERNEST_TEST_DRIVES_PROGRAM), programs / "hibernest-xp64.exe");
  fs::copy_file(WindowsPathOf(HIBERNEST_NATIVECMD), programs / "nativecmd.exe");
  const WineVersionFor xp64(L"hibernest-xp64.exe", L"winxp64");
  SetEnvironmentVariableW(L"HIBERNEST_TEST_AS_32_BIT", L"1");
  const ProgramRun run =
      Hibernest({"/DEBUG", "--create", "--size", "64"}, (programs / "hibernest-xp64.exe").string());
  SetEnvironmentVariableW(L"HIBERNEST_TEST_AS_32_BIT", nullptr);
  EXPECT_EQ(run.ExitCode, 0u) << run.Output;
  EXPECT_NE(run.Output.find(".....Done."), std::string::npos) << run.Output;
  EXPECT_EQ(Places(Drives()[0]), (std::vector<Place>{{1, 1, 512, false}, {2, 513, 64, true}}));
  EXPECT_EQ(CommandLines(),
            std::vector<std::string>{"\"" + SystemFolder() + "diskpart.exe\" /S \"" + TempFolder() +
                                     "DPINPUT.TXT\""});
}

// PlatformCode 2 and 3: the launcher hands the command to Wine's real cmd, which must start
// the system's diskpart with the script's path whole, blanks and all.
TEST_F(WindowsWorkflow, TheLaunchersCommandReachesDiskPartThroughCmdWhole) {
  ASSERT_TRUE(WriteTestDrives(drives, {GptDrive(1024, {})}));
  const fs::path scriptFolder = folder / "a b & c";
  fs::create_directories(scriptFolder);
  const std::string script = (scriptFolder / "DPINPUT.TXT").string();
  std::ofstream(fs::path(script), std::ios::binary) << "select disk 0\r\nexit\r\n";
  WindowsScriptFiles scripts;
  const InterpreterProgram diskpart =
      scripts.Interpreter(WindowsPathOf(HIBERNEST_NATIVECMD), InterpreterStart::ThroughLauncher);
  const auto command = scripts.ProcessorCommand({diskpart.Path, "/S", script});
  ASSERT_TRUE(command);
  ChildStart started =
      WindowsChildProcesses().Start({WindowsPathOf(HIBERNEST_NATIVECMD), *command});
  ASSERT_TRUE(started.Child) << started.Failure;
  char buffer[256];
  while (started.Child->ReadOutput(buffer, sizeof buffer) != 0) {
  }
  EXPECT_EQ(started.Child->WaitForExit(), 0u);
  EXPECT_EQ(Scripts(), std::vector<std::string>{"select disk 0 | exit"});
  ASSERT_EQ(CommandLines().size(), 1u);
  EXPECT_TRUE(CommandLines()[0].ends_with(" /S \"" + script + "\"")) << CommandLines()[0];
}

}  // namespace
}  // namespace hibernest
