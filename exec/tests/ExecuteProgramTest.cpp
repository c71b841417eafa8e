// A run appends all of a child's output in order, hands back its exit code, then reports its end.
// Proved with small real children (sh, cat, seq), and with scripted fakes for codes Linux lacks.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "exec/CommandLine.h"
#include "exec/ExecuteProgram.h"
#include "platform/fake/FakeChildProcesses.h"
#include "platform/fake/LoopDispatcher.h"
#include "platform/linux/LinuxChildProcesses.h"

namespace hibernest {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint32_t kUntouched = 0xDEADBEEF;

// A run on a plain loop: what reached the control, the exit code and the end.
class RunFixture {
 protected:
  explicit RunFixture(std::shared_ptr<ChildProcesses> children) : children_(std::move(children)) {
    control.OnAppend = [this](std::string_view piece) { pieces.emplace_back(piece); };
  }

  std::shared_ptr<TExecuteProgram> Start(const std::string& commandLine) {
    auto runner = TExecuteProgram::Create(true, &control, &exitCode, children_, loop);
    runner->OnTerminate = [this](TExecuteProgram&) {
      ++ends;
      endedOnLoopThread = std::this_thread::get_id() == loopThread;
    };
    runner->SetCommand(commandLine, 0);
    runner->Start();
    return runner;
  }

  // Runs the command to its end notification; false when it did not come in time.
  bool RunToEnd(const std::string& commandLine, std::chrono::milliseconds limit = 20s) {
    Start(commandLine);
    return loop->RunUntil([&] { return ends > 0; }, limit);
  }

  std::shared_ptr<ChildProcesses> children_;
  std::shared_ptr<LoopDispatcher> loop = std::make_shared<LoopDispatcher>();
  std::thread::id loopThread = std::this_thread::get_id();
  TRichEdit control;
  std::vector<std::string> pieces;
  std::uint32_t exitCode = kUntouched;
  int ends = 0;
  bool endedOnLoopThread = false;
};

class RealRun : public RunFixture, public ::testing::Test {
 protected:
  RealRun() : RunFixture(std::make_shared<LinuxChildProcesses>()) {}
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("hibernest-run-" +
              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  fs::path folder;
};

TEST_F(RealRun, ThreeLettersWithoutLineEndAndExitCode) {
  ASSERT_TRUE(RunToEnd(R"(sh -c "printf abc; exit 5")"));
  EXPECT_EQ(control.Text(), "abc");
  EXPECT_EQ(exitCode, 5u);
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(endedOnLoopThread);
}

TEST_F(RealRun, OutputLargerThanOneChunkArrivesWholeAndInOrder) {
  std::string written;
  for (int i = 0; written.size() < 3 * TExecuteProgram::kOutputChunk; ++i) {
    written += std::to_string(i) + (i % 7 == 0 ? "\n" : " ");
  }
  const fs::path file = folder / "output.txt";
  std::ofstream(file, std::ios::binary) << written;

  std::string command = "cat ";
  command += QuoteArgument(file.string());
  ASSERT_TRUE(RunToEnd(command));  // cat writes it with one call
  EXPECT_EQ(control.Text(), written);
  EXPECT_GT(pieces.size(), 1u);
  for (const auto& piece : pieces) EXPECT_LE(piece.size(), TExecuteProgram::kOutputChunk);
  EXPECT_EQ(exitCode, 0u);
}

TEST_F(RealRun, StandardErrorJoinsStandardOutputAndInputIsNull) {
  ASSERT_TRUE(RunToEnd(R"(sh -c "readlink /proc/self/fd/0; echo err >&2")"));
  EXPECT_EQ(control.Text(), "/dev/null\nerr\n");
}

TEST_F(RealRun, ChildRunsInASessionOfItsOwn) {
  // Field 6 of /proc/PID/stat is the session; a session leader's session is its own PID.
  ASSERT_TRUE(RunToEnd(R"(sh -c "read p c s pp g sid rest < /proc/$$/stat; test $sid = $$")"));
  EXPECT_EQ(exitCode, 0u);
}

TEST_F(RealRun, ProgramThatDoesNotExistLeavesTheExitCodeAndStillEnds) {
  for (const char* missing : {"/nonexistent/hibernest-nothing /S x", "hibernest-no-such-program"}) {
    ends = 0;
    ASSERT_TRUE(RunToEnd(missing)) << missing;
    EXPECT_EQ(exitCode, kUntouched) << missing;
    EXPECT_EQ(ends, 1);
  }
  EXPECT_EQ(control.Text(), "");
}

TEST_F(RealRun, OutputWrittenJustBeforeTheEndIsKept) {
  // The child fills the pipe and ends while the loop does not take its output;
  // everything still in the pipe must arrive afterwards.
  const fs::path mark = folder / "ended";
  std::string expected;
  for (int i = 1; i <= 10000; ++i) expected += std::to_string(i) + "\n";
  ASSERT_LT(expected.size(), 65536u);  // fits in the pipe: the child never waits for us
  Start("sh -c \"seq 1 10000; touch " + mark.string() + "; exit 3\"");
  while (!fs::exists(mark)) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(100ms);

  ASSERT_TRUE(loop->RunUntil([&] { return ends > 0; }));
  EXPECT_EQ(control.Text(), expected);
  EXPECT_EQ(exitCode, 3u);
}

TEST_F(RealRun, RunEndsWithTheChildEvenWhenALeftoverHoldsTheOutputOpen) {
  // The background sleep keeps the pipe open long after sh has ended.
  ASSERT_TRUE(RunToEnd(R"(sh -c "printf x; sleep 30 & exit 4")", 10s));
  EXPECT_EQ(control.Text(), "x");
  EXPECT_EQ(exitCode, 4u);
}

TEST_F(RealRun, KilledChildGives128PlusTheSignal) {
  ASSERT_TRUE(RunToEnd(R"(sh -c "kill -TERM $$")"));
  EXPECT_EQ(exitCode, 128u + 15u);
}

TEST_F(RealRun, RunnerFreesItselfAfterItsEnd) {
  std::weak_ptr<TExecuteProgram> runner = Start("sh -c \"exit 0\"");
  ASSERT_TRUE(loop->RunUntil([&] { return ends > 0 && runner.expired(); }));
}

// Exit codes and command lines that real children cannot show.
struct ScriptedCase {
  const char* name;
  const char* commandLine;
  FakeChildScript child;
  std::vector<std::vector<std::string>> started;
  std::uint32_t exitCode;
  const char* text;
};

class ScriptedRun : public RunFixture, public ::testing::TestWithParam<ScriptedCase> {
 protected:
  ScriptedRun() : RunFixture(nullptr) { children_ = fake; }
  std::shared_ptr<FakeChildProcesses> fake = std::make_shared<FakeChildProcesses>();
};

TEST_P(ScriptedRun, EndsWithTheExitCode) {
  const ScriptedCase& c = GetParam();
  fake->Next = c.child;
  ASSERT_TRUE(RunToEnd(c.commandLine));
  EXPECT_EQ(fake->Started(), c.started);
  EXPECT_EQ(exitCode, c.exitCode);
  EXPECT_EQ(control.Text(), c.text);
  EXPECT_EQ(ends, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptedRun,
    ::testing::Values(
        ScriptedCase{"EmptyCommandWritesZero", "", {}, {}, 0, ""},
        ScriptedCase{"BlankCommandStartsNothing", "   ", {}, {}, kUntouched, ""},
        // 259 once meant "still running" to a polling loop; here it is an exit code like any other.
        ScriptedCase{"ExitCode259", "prog a", {true, {"done"}, 259}, {{"prog", "a"}}, 259, "done"},
        ScriptedCase{"DeviceInUseCode",
                     R"("C:\p\dp.exe" /S "C:\T\x")",
                     {true, {}, 0x80042413},
                     {{R"(C:\p\dp.exe)", "/S", R"(C:\T\x)"}},
                     0x80042413,
                     ""},
        ScriptedCase{"NotStarted", "prog", {false, {}, 0}, {{"prog"}}, kUntouched, ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ExecuteProgram, NotSuspendedStartsAtOnceWithTheEmptyCommand) {
  auto loop = std::make_shared<LoopDispatcher>();
  std::uint32_t exitCode = kUntouched;
  auto runner = TExecuteProgram::Create(false, nullptr, &exitCode,
                                        std::make_shared<FakeChildProcesses>(), loop);
  runner.reset();
  ASSERT_TRUE(loop->RunUntil([&] { return exitCode == 0; }));
}

}  // namespace
}  // namespace hibernest
