// A script is logged, saved, run in the background and its end recorded; closing leaves the run be.
// Proved on fake ports, and end to end with the built nativecmd and an interpreter double.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/MainForm.h"
#include "diag/DebugConsole.h"
#include "disk/Disk.h"
#include "platform/fake/FakePlatform.h"
#include "platform/linux/LinuxChildProcesses.h"
#include "platform/linux/LinuxScriptFiles.h"
#include "system/OsVersion.h"
#include "system/WmiInfo.h"

namespace hibernest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Words = std::vector<std::string>;

// Lines without line ends, as the window holds them. Saving adds the ends.
const Words kCreateScript{"select disk 1", "create partition primary size=4096",
                          "set id=84 override", "exit"};

// Hands out the live list, not a copy. Iterators taken from it must not be kept across a call that
// writes to the log.
const std::vector<std::string>& Log() { return TDebugConsole::GetInstance(false).PendingLines(); }

// The shared objects a window binds to the fakes of one test.
void ReleaseSharedObjects() {
  TOsVersion::ReleaseInstance();
  TWmiInfo::ReleaseInstance();
  TDisk::ReleaseInstance();
  TDebugConsole::ReleaseInstance();
}

// Searches the whole log, so it can also prove that a line was not written at any point.
bool Logged(const std::string& line) {
  return std::find(Log().begin(), Log().end(), line) != Log().end();
}

class ScriptExecutionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder of the fake module path joined with the interpreter's name, so the window finds
    // an interpreter beside itself.
    scripts.Programs.insert("/opt/hibernest/bin/hibernest-diskpart");
    form = std::make_unique<TMainForm>(platform);
  }
  void TearDown() override {
    // The window goes before the shared objects it works with, and these go before the fakes they
    // are bound to, which end with the fixture.
    form.reset();
    ReleaseSharedObjects();
  }
  bool RunToEnd() {
    // What the background run reports arrives through the dispatcher, so this thread has to run
    // the loop. ExecuteStatus is 1 during a run and becomes 2 once the end is recorded.
    return dispatcher->RunUntil([&] { return form->ExecuteStatus == 2; });
  }

  FakePlatform fakes;
  FakeProcessEnvironment& process = fakes.process;
  FakeConsole& console = fakes.console;
  FakeScriptFiles& scripts = fakes.scripts;
  // A reference to the shared pointer, as with the dispatcher, and not a second owner.
  std::shared_ptr<FakeChildProcesses>& children = fakes.children;
  std::shared_ptr<LoopDispatcher>& dispatcher = fakes.dispatcher;
  Platform& platform = fakes.platform;
  std::unique_ptr<TMainForm> form;
};

TEST_F(ScriptExecutionTest, CallDiskPartLogsSavesAndRunsTheScript) {
  // In order: whether the child starts, what it writes and its exit code.
  children->Next = {true, {"Leaving the interpreter.\n"}, 5};
  form->ScriptLines = kCreateScript;
  // The window has already logged its own start lines, so the position is kept and only what
  // follows it is compared.
  const std::size_t logBefore = Log().size();
  form->CallDiskPart();

  // Checked before the loop runs: the lines are taken and the status set by the time the call
  // returns.
  EXPECT_TRUE(form->ScriptLines.empty());
  EXPECT_EQ(form->ExecuteStatus, 1);
  // Each line ends in a carriage return and a line feed, the last one too.
  EXPECT_EQ(
      scripts.Files.at(form->ScriptPath),
      "select disk 1\r\ncreate partition primary size=4096\r\nset id=84 override\r\nexit\r\n");
  Words logged(Log().begin() + static_cast<std::ptrdiff_t>(logBefore), Log().end());
  Words expected{"CallDiskPart"};
  expected.insert(expected.end(), kCreateScript.begin(), kCreateScript.end());
  EXPECT_EQ(logged, expected) << "the command line itself is not logged";

  ASSERT_TRUE(RunToEnd());
  // The child gets three separate words without the quotes of the command line, and is started
  // just once.
  EXPECT_EQ(children->Started(), (std::vector<Words>{{"/opt/hibernest/bin/hibernest-diskpart", "/S",
                                                      "/tmp/hibernest-1000/DPINPUT.TXT"}}));
  EXPECT_EQ(form->ErrorCode, 5u);
  EXPECT_EQ(Log().back(), "Error Code: 00000005");
  EXPECT_EQ(form->ConsoleRichEdit.Text(), "Leaving the interpreter.\n");
  // Output alone does not bring the console into view.
  EXPECT_FALSE(form->ConsoleRichEdit.Visible);
}

// before is the code the window still holds from an earlier run. It lets a row show that the new
// end replaces it.
struct EndCase {
  FakeChildScript child;
  std::uint32_t before;
  const char* logged;
};

class EndTable : public ScriptExecutionTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndTable, LogsTheExitCodeInEightUpperCaseHexDigits) {
  children->Next = GetParam().child;
  form->ErrorCode = GetParam().before;
  form->ScriptLines = {"exit"};
  form->CallDiskPart();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(Log().back(), GetParam().logged);
}

// The first row goes from 7 to 0, so a success must be written over the old code. The second has
// its top bit set and would turn negative in a signed 32-bit number. Short codes are filled up
// with zeros to eight digits.
INSTANTIATE_TEST_SUITE_P(
    Codes, EndTable,
    ::testing::Values(EndCase{{true, {}, 0}, 7, "Error Code: 00000000"},
                      EndCase{{true, {}, 0x80042413}, 0, "Error Code: 80042413"},
                      // Not started: never the code of the run before, which may be a
                      // success, but the code of a program that could not be run.
                      EndCase{{false, {}, 0}, 0, "Error Code: 0000007F"}));

// A row gives the window's settings and expects both the command line as text and the words the
// child gets from it.
struct CommandCase {
  const char* name;
  std::int32_t platformCode;
  const char* exePath;
  const char* scriptPath;
  // The flag marks a removable drive: false yields --disk and true yields --removable-disk, in the
  // order of the list.
  std::vector<ListedDrive> drives;
  const char* interpreter;  // where the interpreter lies; empty: nowhere
  const char* commandLine;
  Words started;
};

class CommandTable : public ScriptExecutionTest,
                     public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTable, BuildsTheCommandLineAndTheChildGetsItsWords) {
  const CommandCase& c = GetParam();
  // Replaces the interpreter that SetUp put in. A row with an empty text leaves no usable path, so
  // the bare name hibernest-diskpart is expected in the command line.
  scripts.Programs = {c.interpreter};
  // The only folder on the search path. It matters to the row whose interpreter lies in /usr/sbin
  // and not beside the program.
  scripts.PathFolders = {"/usr/sbin"};
  form->PlatformCode = c.platformCode;
  form->ExePath = c.exePath;
  form->ScriptPath = c.scriptPath;
  form->ListedDrives = c.drives;
  // Text and words are checked separately, because quoting that looks right must also survive
  // being split up again for the child.
  EXPECT_EQ(form->DiskPartCommandLine(), std::optional<std::string>(c.commandLine));

  form->ScriptLines = {"exit"};
  form->CallDiskPart();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(children->Started(), std::vector<Words>{c.started});
}

const char* const kTools = "/opt/tools/";
const char* const kScript = "/tmp/hibernest-0/DPINPUT.TXT";

// Codes 2 and 3 go through nativecmd, which gets the entire command as a single word. Double
// quotes enclose that word, so the paths inside use single ones. Codes 6, 4 and -1 start the
// interpreter directly with a word for each argument. The row without a trailing delimiter must
// give the same line as the one with it.
INSTANTIATE_TEST_SUITE_P(
    Forms, CommandTable,
    ::testing::Values(
        CommandCase{
            "LauncherOnCode3",
            3,
            kTools,
            kScript,
            {},
            "/opt/tools/hibernest-diskpart",
            R"("/opt/tools/nativecmd" "'/opt/tools/hibernest-diskpart' /S '/tmp/hibernest-0/DPINPUT.TXT'")",
            {"/opt/tools/nativecmd",
             "'/opt/tools/hibernest-diskpart' /S '/tmp/hibernest-0/DPINPUT.TXT'"}},
        CommandCase{
            "LauncherOnCode2WithoutTrailingDelimiter",
            2,
            "/opt/tools",
            kScript,
            {},
            "/opt/tools/hibernest-diskpart",
            R"("/opt/tools/nativecmd" "'/opt/tools/hibernest-diskpart' /S '/tmp/hibernest-0/DPINPUT.TXT'")",
            {"/opt/tools/nativecmd",
             "'/opt/tools/hibernest-diskpart' /S '/tmp/hibernest-0/DPINPUT.TXT'"}},
        CommandCase{"DirectOnCode6",
                    6,
                    kTools,
                    kScript,
                    {},
                    "/opt/tools/hibernest-diskpart",
                    R"("/opt/tools/hibernest-diskpart" /S "/tmp/hibernest-0/DPINPUT.TXT")",
                    {"/opt/tools/hibernest-diskpart", "/S", kScript}},
        CommandCase{"InterpreterAlongPath",
                    -1,
                    kTools,
                    kScript,
                    {},
                    "/usr/sbin/hibernest-diskpart",
                    R"("/usr/sbin/hibernest-diskpart" /S "/tmp/hibernest-0/DPINPUT.TXT")",
                    {"/usr/sbin/hibernest-diskpart", "/S", kScript}},
        CommandCase{"InterpreterNowhere",
                    4,
                    kTools,
                    kScript,
                    {},
                    "",
                    R"("hibernest-diskpart" /S "/tmp/hibernest-0/DPINPUT.TXT")",
                    {"hibernest-diskpart", "/S", kScript}},
        CommandCase{
            "BlanksAndDrives",
            6,
            "/opt/my tools/",
            "/tmp/my temp/hibernest-0/DPINPUT.TXT",
            {{"/img/a.img", false}, {"/img/b c.img", true}},
            "/opt/my tools/hibernest-diskpart",
            R"("/opt/my tools/hibernest-diskpart" /S "/tmp/my temp/hibernest-0/DPINPUT.TXT" --disk "/img/a.img" --removable-disk "/img/b c.img")",
            {"/opt/my tools/hibernest-diskpart", "/S", "/tmp/my temp/hibernest-0/DPINPUT.TXT",
             "--disk", "/img/a.img", "--removable-disk", "/img/b c.img"}},
        CommandCase{
            "BlanksAndDrivesThroughTheLauncher",
            3,
            "/opt/my tools/",
            "/tmp/my temp/hibernest-0/DPINPUT.TXT",
            {{"/img/a.img", false}, {"/img/b c.img", true}},
            "/opt/my tools/hibernest-diskpart",
            R"("/opt/my tools/nativecmd" "'/opt/my tools/hibernest-diskpart' /S '/tmp/my temp/hibernest-0/DPINPUT.TXT' --disk '/img/a.img' --removable-disk '/img/b c.img'")",
            {"/opt/my tools/nativecmd",
             "'/opt/my tools/hibernest-diskpart' /S '/tmp/my temp/hibernest-0/DPINPUT.TXT' "
             "--disk '/img/a.img' --removable-disk '/img/b c.img'"}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ScriptExecutionTest, NothingStartsWhenTheScriptCannotBeSavedOrNamed) {
  scripts.CanWrite = false;
  form->ScriptLines = kCreateScript;
  form->CallDiskPart();
  EXPECT_EQ(Log().back(), "Script not saved: no room left on the device");
  EXPECT_TRUE(form->ScriptLines.empty()) << "the next script starts clean";

  scripts.CanWrite = true;
  // Code 3 asks for the launcher form.
  form->PlatformCode = 3;
  // The double quote within the folder name would end a quoted path early, so such a command must
  // not be started at all.
  form->ExePath = R"(/opt/a"b/)";
  form->ScriptLines = kCreateScript;
  form->CallDiskPart();
  EXPECT_TRUE(form->ScriptLines.empty());

  // Still 0 after both attempts: the status must not move to running when no run begins.
  EXPECT_EQ(form->ExecuteStatus, 0);
  EXPECT_TRUE(children->Started().empty());
}

std::string Read(const fs::path& file) {
  // Binary mode keeps the line ends as they were written. A file that is not there reads as an
  // empty string.
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The built nativecmd and the interpreter double installed in a folder with a
// blank in its name, a temporary folder with a blank, and the real adapters.
class RealScriptExecution : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock's count keeps this folder apart from those of other runs, and TearDown removes it
    // with everything in it.
    root = fs::temp_directory_path() /
           ("hibernest scripts " +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    const fs::path install = root / "install dir";
    const fs::path temp = root / "temp dir";
    fs::create_directories(install);
    fs::create_directories(temp);
    fs::copy_file(HIBERNEST_DISKPART_DOUBLE, install / "hibernest-diskpart");
    // The copy has to be executable for its owner, or the child could not be started.
    fs::permissions(install / "hibernest-diskpart", fs::perms::owner_all);
    fs::create_symlink(HIBERNEST_NATIVECMD, install / "nativecmd");
    // Module and Temp must be set before the window is made, since it takes its program folder and
    // script path from them at the start.
    process.Module = (install / "hibernest").string();
    process.Temp = temp.string() + "/";
    record = root / "record";
    // Children inherit the environment of the test process, which is how these settings reach the
    // interpreter double.
    setenv("HIBERNEST_DOUBLE_RECORD", record.c_str(), 1);
    setenv("HIBERNEST_DOUBLE_EXIT", "5", 1);
    // The environment outlives a test. A hold left by the window-closing test would otherwise
    // stall the interpreter in the next one.
    unsetenv("HIBERNEST_DOUBLE_HOLD");
    unsetenv("COMSPEC");
    form = std::make_unique<TMainForm>(platform);
    form->ListedDrives = {{"/images/disk a.img", false}};
    form->ScriptLines = {"select disk 0", "exit"};
  }
  void TearDown() override {
    form.reset();
    // A child may still be writing its record after the window has gone, so its folder must not be
    // removed before it ends.
    ChildrenEnded();
    ReleaseSharedObjects();
    fs::remove_all(root);
  }
  // Whether every child has ended within a generous time.
  bool ChildrenEnded() {
    // The deadline turns a child that hangs into a false answer instead of a test that never ends.
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (children->Running() > 0 && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(1ms);
    }
    return children->Running() == 0;
  }

  fs::path root;
  fs::path record;
  FakeProcessEnvironment process;
  FakeConsole console;
  FakeInstanceRegistry instances;
  FakePause pause;
  LinuxScriptFiles scripts;
  std::shared_ptr<LinuxChildProcesses> children = std::make_shared<LinuxChildProcesses>();
  std::shared_ptr<LoopDispatcher> dispatcher = std::make_shared<LoopDispatcher>();
  FakeDiskDevices disks;
  FakeDriveKinds driveKinds;
  // Declared before memory, which is built on it.
  FakeFirmwareTables firmware;
  SmbiosMemoryModules memory{firmware};
  FakeSystemVersion system;
  FakePowerControl power;
  FakePrompt prompt;
  FakeReadinessFacts readiness;
  GrantedDiskAccess access;
  FakeRapidStartWakeup wakeup;
  FakeChangeRecord changes;
  // Built from the members above, so it has to follow them all. The window comes after it and is
  // therefore destroyed first.
  Platform platform{process,    console,   instances,  pause,  scripts, children,
                    dispatcher, disks,     driveKinds, memory, system,  power,
                    prompt,     readiness, access,     wakeup, changes};
  std::unique_ptr<TMainForm> form;
};

TEST_F(RealScriptExecution, InterpreterGetsScriptAndDrivesDirectlyAndThroughTheLauncher) {
  // Through the launcher the interpreter's own exit code is lost: nativecmd ends with 0.
  for (const auto& [platformCode, errorCode] : {std::pair{6, 5u}, std::pair{3, 0u}}) {
    form->PlatformCode = platformCode;
    // A value neither round expects, so a code that was never written cannot pass for 5 or 0.
    form->ErrorCode = 0xAAAA;
    // CallDiskPart empties the lines, so each round needs its script again.
    form->ScriptLines = {"select disk 0", "exit"};
    // Without this the second round would compare against the output of both runs.
    form->ConsoleRichEdit.Clear();
    form->CallDiskPart();
    ASSERT_TRUE(dispatcher->RunUntil([&] { return form->ExecuteStatus == 2; })) << platformCode;

    EXPECT_EQ(form->ErrorCode, errorCode) << platformCode;
    // The double records one argument per line. The drive's path stands whole on its line, so its
    // blank did not split it on either way.
    EXPECT_EQ(Read(record.string() + ".args"),
              "/S\n" + form->ScriptPath + "\n--disk\n/images/disk a.img\n")
        << platformCode;
    EXPECT_EQ(Read(record.string() + ".script"), "select disk 0\r\nexit\r\n") << platformCode;
    EXPECT_EQ(form->ConsoleRichEdit.Text(), "interpreter double: " + form->ScriptPath + "\n")
        << platformCode;
  }
  // Going up twice from the script leads past the private folder to the temporary folder that was
  // set.
  EXPECT_EQ(fs::path(form->ScriptPath).parent_path().parent_path(), root / "temp dir");
}

TEST_F(RealScriptExecution, WindowClosedDuringARunIsLeftAlone) {
  const fs::path release = root / "release";
  // Set before the run begins, because a child takes its environment at its start. The interpreter
  // is held until the file named here appears.
  setenv("HIBERNEST_DOUBLE_HOLD", release.c_str(), 1);
  form->PlatformCode = 6;
  // A mark that must still be there at the end, to show that the closed window took no exit code.
  form->ErrorCode = 0x1234;
  form->CallDiskPart();
  // Waits for the first output, so the window is certain to close in the middle of a run and not
  // before it.
  ASSERT_TRUE(dispatcher->RunUntil([&] { return form->ConsoleRichEdit.Length() > 0; }));

  // The interpreter goes on writing; the worker waits for the loop, which no longer runs.
  std::ofstream(release).put('\n');
  while (dispatcher->Queued() == 0) std::this_thread::sleep_for(1ms);
  // Taken before closing, so any text that arrives later would show as a difference.
  const std::string shownAtClose = form->ConsoleRichEdit.Text();
  form->FormClose();  // returns at once: nothing waits for the worker

  // The detached worker still takes the output, so the interpreter runs to its end.
  ASSERT_TRUE(ChildrenEnded());
  EXPECT_TRUE(fs::exists(record.string() + ".done"));
  // The output that was queued must not run after the close, as it would write to a closed window.
  EXPECT_EQ(dispatcher->RunPending(), 0u);
  // The status stays at running: the end of the run is not recorded in a closed window, nor is its
  // code logged.
  EXPECT_EQ(form->ExecuteStatus, 1);
  EXPECT_EQ(form->ErrorCode, 0x1234u);
  EXPECT_EQ(form->ConsoleRichEdit.Text(), shownAtClose);
  EXPECT_FALSE(Logged("Error Code: 00000005"));

  // The run frees itself: only the test and the platform still hold the dispatcher.
  form.reset();
  // The worker lets go of the dispatcher a little after its child has ended, so the count is
  // polled. The deadline keeps an owner that never lets go from blocking the test.
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (dispatcher.use_count() > 2 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(dispatcher.use_count(), 2);
}

}  // namespace
}  // namespace hibernest
