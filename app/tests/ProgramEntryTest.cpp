// Which starts may run the program, and that nothing escapes the entry.
// Proved on a fake instance registry and a recording application.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/ProgramEntry.h"
#include "diag/DebugConsole.h"
#include "platform/Application.h"
#include "platform/Platform.h"
#include "platform/fake/FakePlatform.h"

namespace hibernest {
namespace {

// Takes the place of the real application, so RunProgram can be driven to its end without a
// window. It keeps what it was told for the test to compare afterwards.
class RecordingApplication final : public Application {
 public:
  void SetTitle(const std::string& title) override { Title = title; }
  void RunMainWindow() override {
    ++Runs;
    // Calling an empty std::function throws bad_function_call, so the test comes first. A Failure
    // that is set throws out of the window run, after the run has been counted.
    if (Failure) Failure();
  }
  void ShowException(const std::string& message) override { Shown.push_back(message); }

  std::string Title;
  int Runs = 0;
  std::function<void()> Failure;
  std::vector<std::string> Shown;
};

class ProgramEntryTest : public ::testing::Test {
 protected:
  // The log is one shared instance. Lines left in it by one test would otherwise still be there
  // for the next.
  void TearDown() override { TDebugConsole::ReleaseInstance(); }
  // Imitates a start by full path. The arguments bring their own leading blank, as in "
  // /uninstall", because nothing is put between them and the module path.
  void Start(const std::string& arguments) { process.Line = process.Module + arguments; }

  // Must stay the first member: the references below bind to its parts, and members are
  // initialised in the order of their declaration.
  FakePlatform fakes;
  FakeProcessEnvironment& process = fakes.process;
  FakeConsole& console = fakes.console;
  FakeInstanceRegistry& instances = fakes.instances;
  FakePause& pause = fakes.pause;
  Platform& platform = fakes.platform;
  RecordingApplication application;
};

// One start and what it must lead to. running says whether another instance already holds the
// name; the last three are the expected answer, message and pause.
struct StartCase {
  bool running;
  const char* arguments;
  bool mayRun;
  bool signalled;
  bool waited;
};

class StartTable : public ProgramEntryTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartTable, DecidesAndSignals) {
  const StartCase& c = GetParam();
  if (c.running) instances.Held.insert("hibernest");
  Start(c.arguments);

  EXPECT_EQ(CheckSingleInstance(platform), c.mayRun);
  // The name is held afterwards if it was held before or if this start may run. A first start with
  // /uninstall gives false || false, so it must leave no name behind.
  EXPECT_EQ(instances.Held.count("hibernest") == 1, c.running || c.mayRun);
  EXPECT_EQ(instances.Posted.size(), c.signalled ? 1u : 0u);
  if (c.signalled) {
    EXPECT_EQ(instances.Posted[0].second, kUninstallMessage);
  }
  // Comparing the whole list demands one pause of 5000, or none at all, rather than just some
  // pause.
  EXPECT_EQ(pause.Pauses, c.waited ? std::vector<std::int32_t>{5000} : std::vector<std::int32_t>{});
}

// A start runs only as the first instance and without the uninstall switch. The switch counts in
// either case: with nobody running there is no one to signal, with an instance running that one
// gets the message and the pause follows.
INSTANTIATE_TEST_SUITE_P(Rows, StartTable,
                         ::testing::Values(StartCase{false, "", true, false, false},
                                           StartCase{false, " /uninstall", false, false, false},
                                           StartCase{true, "", false, false, false},
                                           StartCase{true, " /UNINSTALL", false, true, true}));

TEST_F(ProgramEntryTest, LogsTheUpperCasedArgumentsFirst) {
  Start(" /debug --disk a.img");
  CheckSingleInstance(platform);
  EXPECT_TRUE(TDebugConsole::GetInstance(false).Enabled());
  // The whole rest of the line is upper-cased, file name included, and its leading blank stays
  // because only the module path is cut off.
  EXPECT_EQ(console.Rows(), (std::vector<std::string>{"", " /DEBUG --DISK A.IMG"}));
}

TEST_F(ProgramEntryTest, AWindowsPathIsNamedByItsFileName) {
  process.Module = R"(C:\Program Files\Hibernest\hibernest.exe)";
  // The command line carries the path in quotes while the module path has none, and the start must
  // still be accepted.
  process.Line = R"("C:\Program Files\Hibernest\hibernest.exe")";
  EXPECT_EQ(InstanceName(platform), "hibernest.exe");
  EXPECT_TRUE(CheckSingleInstance(platform));
  EXPECT_EQ(instances.Held.count("hibernest.exe"), 1u);
}

TEST_F(ProgramEntryTest, RelativeStartDoesNotSeeTheSwitches) {
  // The line does not begin with the module path, so no arguments are found: /UNINSTALL does not
  // stop the start and the logged argument line is empty.
  process.Line = "hibernest /UNINSTALL /DEBUG";
  EXPECT_TRUE(CheckSingleInstance(platform));
  EXPECT_EQ(TDebugConsole::GetInstance(false).PendingLines(), std::vector<std::string>{""});
}

TEST_F(ProgramEntryTest, SecondStartEndsWithoutWindowAndReleasesItsLog) {
  instances.Held.insert("hibernest");
  EXPECT_EQ(RunProgram(platform, application), 0);
  EXPECT_EQ(application.Runs, 0);
  // The early end has to release the log as well, although no window was ever made.
  EXPECT_FALSE(TDebugConsole::HasInstance());
}

TEST_F(ProgramEntryTest, NormalStartRunsTheWindowWithTheTitle) {
  EXPECT_EQ(RunProgram(platform, application), 0);
  EXPECT_EQ(application.Runs, 1);
  EXPECT_EQ(application.Title, "Hibernest");
}

TEST_F(ProgramEntryTest, EscapingErrorsAreShownAndTheExitCodeStaysZero) {
  application.Failure = [] { throw std::runtime_error("disk vanished"); };
  EXPECT_EQ(RunProgram(platform, application), 0);
  application.Failure = [] { throw 42; };
  TDebugConsole::ReleaseInstance();
  // A name still held would end the second start before its window, and the thrown 42 would never
  // be reached.
  instances.Held.clear();
  EXPECT_EQ(RunProgram(platform, application), 0);
  // 42 is no std::exception and has no text to offer, so it is shown as an empty message instead
  // of leaving the entry.
  EXPECT_EQ(application.Shown, (std::vector<std::string>{"disk vanished", ""}));
}

}  // namespace
}  // namespace hibernest
