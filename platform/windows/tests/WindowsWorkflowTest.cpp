// The Windows program's workflows end to end under Wine: hibernest.exe's code on made-up drives
// in a file, and a stand-in diskpart.exe in the system folder that keeps every script and command.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/InterpreterExitStatus.h"
#include "platform/windows/SystemFolder.h"
#include "platform/windows/WindowsChildProcesses.h"
#include "platform/windows/WindowsScriptFiles.h"
#include "platform/windows/tests/StandInDrives.h"
#include "platform/windows/tests/WineTestPaths.h"

namespace hibernest {
namespace {

namespace fs = std::filesystem;

// What one run of the program left behind: its whole output and its exit status. A program that
// could not be started gives the start's failure text and 0xFFFFFFFF instead.
struct ProgramRun {
  std::string Output;
  std::uint32_t ExitCode = 0;
};

// The Windows version Wine reports to the programs of one file name, for as long as it lives.
class WineVersionFor {
 public:
  // The setting goes by file name alone, so it must be in place before a program of that name
  // starts. If the key cannot be made nothing is set, and that program runs as Wine's default
  // version.
  WineVersionFor(const std::wstring& program, const std::wstring& version)
      : Key_(L"Software\\Wine\\AppDefaults\\" + program) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, Key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) == ERROR_SUCCESS) {
      // A REG_SZ value's size is counted in bytes with the closing null: "winxp64" is 7
      // characters, so (7 + 1) * 2 = 16 bytes.
      RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                     static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
      RegCloseKey(key);
    }
  }
  // The whole key goes, not just the Version value, so `program` should be a name that nothing
  // else keeps settings under.
  ~WineVersionFor() { RegDeleteTreeW(HKEY_CURRENT_USER, Key_.c_str()); }

 private:
  std::wstring Key_;
};

class WindowsWorkflow : public StandInDrivesTest {
 protected:
  WindowsWorkflow() : StandInDrivesTest(HIBERNEST_STANDIN) {}

  // `arguments` is a copy because the program's own path is put in front of it as the first word
  // of the command. Tests that need the program under another name or in another folder pass
  // `program`.
  ProgramRun Hibernest(std::vector<std::string> arguments,
                       const std::string& program = WindowsPathOf(HIBERNEST_TEST_DRIVES_PROGRAM)) {
    arguments.insert(arguments.begin(), program);
    ChildStart started = WindowsChildProcesses().Start(arguments);
    // No exit status a test expects equals 0xFFFFFFFF, so a failed start fails the test's exit
    // check, which prints the reason from Output.
    if (!started.Child) return {started.Failure, 0xFFFFFFFF};
    ProgramRun run;
    char buffer[256];
    // The output is read to its end before the wait: a program blocked on writing output that
    // nobody reads would never exit. The bytes have no closing null, so each piece is added by its
    // length.
    while (const std::size_t got = started.Child->ReadOutput(buffer, sizeof buffer)) {
      run.Output.append(buffer, got);
    }
    run.ExitCode = started.Child->WaitForExit();
    // Without this, a search for "Failed.\n" would miss, as the text would hold "Failed.\r\n".
    std::erase(run.Output, '\r');  // the text mode's line ends
    return run;
  }
};

TEST_F(WindowsWorkflow, CreateInFreeSpaceRunsTheSystemsDiskPartByFullPath) {
  ASSERT_TRUE(WriteTestDrives(drives, {GptDrive(1024, {GptEntry(1, 1, 512, kBasicData)})}));
  const ProgramRun run = Hibernest({"--create", "--size", "64"});
  EXPECT_EQ(run.ExitCode, 0u) << run.Output;
  EXPECT_NE(run.Output.find(".....Done."), std::string::npos) << run.Output;
  ASSERT_EQ(Drives().size(), 1u);
  // Partition 1 starts at 1 and is 512 long, so the free space starts at 1 + 512 = 513, and the
  // new partition of 64 goes there.
  EXPECT_EQ(Places(Drives()[0]), (std::vector<Place>{{1, 1, 512, false}, {2, 513, 64, true}}));
  EXPECT_EQ(Scripts(),
            std::vector<std::string>{"select disk 0 | create partition primary size=64 | " +
                                     std::string(kSetId) + " | exit"});
  // The system's own diskpart, by full path, with the script alone.
  EXPECT_EQ(CommandLines(), std::vector<std::string>{SystemFolder() + "diskpart.exe /S " +
                                                     TempFolder() + "DPINPUT.TXT"});
  EXPECT_EQ(StartedAs(), std::vector<std::string>{SystemFolder() + "diskpart.exe (64-bit)"});
}

TEST_F(WindowsWorkflow, DeleteGivesTheSpaceBackToThePartitionBefore) {
  ASSERT_TRUE(WriteTestDrives(
      drives, {GptDrive(1024, {GptEntry(1, 1, 100, kBasicData), GptEntry(2, 101, 412, kBasicData),
                               GptEntry(3, 513, 64, kRapidStart)})}));
  const ProgramRun run = Hibernest({"--delete"});
  EXPECT_EQ(run.ExitCode, 0u) << run.Output;
  EXPECT_NE(run.Output.find(".....Done."), std::string::npos) << run.Output;
  // Partition 2 ended at 101 + 412 = 513, just where the deleted one began, so it takes the 64
  // over and grows to 476. Partition 1 does not touch the gap and keeps its 100.
  EXPECT_EQ(Places(Drives()[0]), (std::vector<Place>{{1, 1, 100, false}, {2, 101, 476, false}}));
  EXPECT_EQ(Scripts(), (std::vector<std::string>{
                           "select disk 0 | select partition 3 | delete partition | exit",
                           "select disk 0 | select partition 2 | extend size=64 | exit"}));
}

// A delete that diskpart refuses is no delete: "Failed.", exit status 1, no give-back, and
// diskpart's own words say why, as hibernest-diskpart's do on Linux.
TEST_F(WindowsWorkflow, ADeleteDiskPartRefusesFailsWithDiskPartsWords) {
  ASSERT_TRUE(WriteTestDrives(
      drives, {GptDrive(1024, {GptEntry(1, 1, 100, kBasicData), GptEntry(2, 101, 412, kBasicData),
                               GptEntry(3, 513, 64, kRapidStart)})}));
  const auto before = Drives();
  const std::string words =
      "DiskPart has encountered an error: The media is write protected.\n"
      "See the System Event Log for more information.\n";
  for (const bool json : {false, true}) {
    // Written again before each pass, so that the delete is refused in both. The unnamed stream
    // closes at the end of the statement, so the answer is in the file before the program starts.
    std::ofstream(fs::path(drives + ".answers")) << "1\n";
    const ProgramRun run = Hibernest(json ? std::vector<std::string>{"--delete", "--json"}
                                          : std::vector<std::string>{"--delete"});
    EXPECT_EQ(run.ExitCode, 1u) << run.Output;
    if (!json) {
      EXPECT_NE(run.Output.find("Deleting.....Failed.\n"), std::string::npos) << run.Output;
      EXPECT_NE(run.Output.find(words), std::string::npos) << run.Output;
    } else {
      // The same words as in the plain output, but here inside a JSON string: the line break
      // between the two sentences is a backslash and an n, not a real line end.
      EXPECT_NE(run.Output.find("\"result\":\"failed\",\"changed\":false,\"spaceGivenBack\":"
                                "false,\"unallocatedMB\":0,\"status\":\"Deleting.....Failed.\","
                                "\"reason\":\"DiskPart has encountered an error: The media is "
                                "write protected.\\nSee the System Event Log"),
                std::string::npos)
          << run.Output;
    }
  }
  EXPECT_EQ(Places(Drives()[0]), Places(before[0]));
  // The scripts of both passes are counted together, so a give-back after either refused delete
  // would make this more than 2.
  EXPECT_EQ(Scripts().size(), 2u);  // one delete each, no extend
}

TEST_F(WindowsWorkflow, AFullDriveIsShrunkFromTheLastPartitionBeforeTheCreate) {
  // The partitions fill the drive up to 301 + 722 = 1023 of 1024, so 64 fits nowhere until one is
  // shrunk.
  ASSERT_TRUE(WriteTestDrives(drives, {GptDrive(1024, {GptEntry(1, 1, 300, kBasicData),
                                                       GptEntry(2, 301, 722, kBasicData)})}));
  const ProgramRun run = Hibernest({"--create", "--size", "64"});
  EXPECT_EQ(run.ExitCode, 0u) << run.Output;
  // The last partition gives up exactly what is asked: 722 - 64 = 658. It then ends at 301 + 658 =
  // 959, where the new one starts.
  EXPECT_EQ(Places(Drives()[0]),
            (std::vector<Place>{{1, 1, 300, false}, {2, 301, 658, false}, {3, 959, 64, true}}));
  // Where no primary partition fits, a logical one is tried before a shrink.
  const std::string create = "create partition primary size=64 | " + std::string(kSetId);
  const std::string logical = "create partition logical size=64 | " + std::string(kSetId);
  // No answers are written in this test: the first two creates fail for want of room. After the
  // shrink the first script is repeated word for word.
  EXPECT_EQ(Scripts(),
            (std::vector<std::string>{
                "select disk 0 | " + create + " | exit", "select disk 0 | " + logical + " | exit",
                "select disk 0 | select partition 2 | shrink desired=64 | exit",
                "select disk 0 | " + create + " | exit"}));
}

TEST_F(WindowsWorkflow, ADeviceInUseAfterTheCreateGetsItsTypeByAScriptOfItsOwn) {
  ASSERT_TRUE(WriteTestDrives(drives, {GptDrive(1024, {GptEntry(1, 1, 512, kBasicData)})}));
  // One answer for the first script only, so the second one goes through. The first reports this
  // failure with the partition already made, and the program must neither give up nor create
  // another.
  std::ofstream(fs::path(drives + ".answers")) << "0x80042413\n";
  const ProgramRun run = Hibernest({"--create", "--size", "64"});
  EXPECT_EQ(run.ExitCode, 0u) << run.Output;
  EXPECT_EQ(Places(Drives()[0]), (std::vector<Place>{{1, 1, 512, false}, {2, 513, 64, true}}));
  ASSERT_EQ(Scripts().size(), 2u);
  // Partition 2 is the one the first script made, as the drive began with partition 1 alone. Only
  // the type is set here; nothing is created again.
  EXPECT_EQ(Scripts()[1],
            "select disk 0 | select partition 2 | " + std::string(kSetId) + " | exit");
}

TEST_F(WindowsWorkflow, ListShowsTheFixedDrivesAndAFailedStepIsReported) {
  // The stick is the second drive, so it would be listed as DiskNum=1 if removable drives were not
  // left out.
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
  // Taken after the list and just before the create, so the comparison below covers the failed
  // create alone.
  const auto before = Drives();
  const ProgramRun failed = Hibernest({"--create", "--size", "64"});
  EXPECT_EQ(failed.ExitCode, 1u) << failed.Output;
  EXPECT_NE(failed.Output.find(".....Failed."), std::string::npos) << failed.Output;
  EXPECT_EQ(Places(Drives()[0]), Places(before[0]));
}

// On Windows the vendor's own software keeps the Rapid Start settings: the options say so, as a
// usage error, and nothing runs.
TEST_F(WindowsWorkflow, TheRapidStartSettingsAreLeftToTheVendorsSoftware) {
  ASSERT_TRUE(WriteTestDrives(drives, {GptDrive(1024, {})}));
  // The options are turned down whatever their value or company: 99999 gets the same message as
  // 30, and neither --ensure nor --json changes the message or the status 2.
  for (const auto& arguments :
       {std::vector<std::string>{"--rapid-start-timer", "30"},
        std::vector<std::string>{"--ensure", "--rapid-start-low-battery", "on", "--json"},
        std::vector<std::string>{"--rapid-start-timer", "99999"}}) {
    const ProgramRun run = Hibernest(arguments);
    EXPECT_EQ(run.ExitCode, 2u) << run.Output;
    EXPECT_NE(run.Output.find("hibernest: on Windows the Rapid Start settings (the timer and the "
                              "low-battery wake-up) belong to the vendor's own Rapid Start "
                              "software; change them there"),
              std::string::npos)
        << run.Output;
  }
  // Checked once after all three runs, as the records add up: a script from any of them would show
  // here.
  EXPECT_TRUE(Scripts().empty());
}

// PlatformCode 3: a 32-bit Hibernest on XP x64 (Wine's version setting for the program's own
// name) has every script run through nativecmd beside it and cmd, which hands diskpart the
// command with its quotes.
TEST_F(WindowsWorkflow, OnXp64A32BitHibernestRunsDiskPartThroughTheLauncher) {
  ASSERT_TRUE(WriteTestDrives(drives, {GptDrive(1024, {GptEntry(1, 1, 512, kBasicData)})}));
  // A folder of its own, because the launcher is looked for beside the program and must be copied
  // there with it.
  const fs::path programs = folder / "programs";
  fs::create_directories(programs);
  fs::copy_file(WindowsPathOf(HIBERNEST_TEST_DRIVES_PROGRAM), programs / "hibernest-xp64.exe");
  fs::copy_file(WindowsPathOf(HIBERNEST_NATIVECMD), programs / "nativecmd.exe");
  // The copy has its own file name so that only it sees XP x64; the launcher, cmd and diskpart
  // keep Wine's usual version. The object must live until the run has ended.
  const WineVersionFor xp64(L"hibernest-xp64.exe", L"winxp64");
  // Set in the test's own process, from which the started program inherits it.
  SetEnvironmentVariableW(L"HIBERNEST_TEST_AS_32_BIT", L"1");
  const ProgramRun run =
      Hibernest({"/DEBUG", "--create", "--size", "64"}, (programs / "hibernest-xp64.exe").string());
  // Taken away right after the run, before any check, so that programs started by later tests do
  // not inherit it.
  SetEnvironmentVariableW(L"HIBERNEST_TEST_AS_32_BIT", nullptr);
  EXPECT_EQ(run.ExitCode, 0u) << run.Output;
  EXPECT_NE(run.Output.find(".....Done."), std::string::npos) << run.Output;
  EXPECT_EQ(Places(Drives()[0]), (std::vector<Place>{{1, 1, 512, false}, {2, 513, 64, true}}));
  // The quotes show which way the command went: a direct start, as in the first test, hands both
  // paths over without them.
  EXPECT_EQ(CommandLines(),
            std::vector<std::string>{"\"" + SystemFolder() + "diskpart.exe\" /S \"" + TempFolder() +
                                     "DPINPUT.TXT\""});
  EXPECT_EQ(StartedAs(), std::vector<std::string>{SystemFolder() + "diskpart.exe (64-bit)"});
}

// PlatformCode 2 and 3: the launcher hands the command to Wine's real cmd, which must start
// the system's diskpart with the script's path whole, blanks and all.
TEST_F(WindowsWorkflow, TheLaunchersCommandReachesDiskPartThroughCmdWhole) {
  ASSERT_TRUE(WriteTestDrives(drives, {GptDrive(1024, {})}));
  // The blanks would split an unquoted path into several words, and cmd would take a bare & as the
  // start of a second command.
  const fs::path scriptFolder = folder / "a b & c";
  fs::create_directories(scriptFolder);
  const std::string script = (scriptFolder / "DPINPUT.TXT").string();
  std::ofstream(fs::path(script), std::ios::binary) << "select disk 0\r\nexit\r\n";
  WindowsScriptFiles scripts;
  const InterpreterProgram diskpart =
      scripts.Interpreter(WindowsPathOf(HIBERNEST_NATIVECMD), InterpreterStart::ThroughLauncher);
  // The command has quotes around each path and one more pair around the whole. cmd takes off the
  // outer pair, which leaves the inner ones to hold the script's path together.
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
  // Only the end is compared, as this test is about the script's path: it must arrive in one
  // piece, still in its quotes.
  EXPECT_TRUE(CommandLines()[0].ends_with(" /S \"" + script + "\"")) << CommandLines()[0];
}

}  // namespace
}  // namespace hibernest
