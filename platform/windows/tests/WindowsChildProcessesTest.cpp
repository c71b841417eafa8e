// The runner over CreateProcessW and a pipe hands on a real child's output in order and its full
// 32-bit exit code; proved with cmd.exe children under Wine, and nativecmd.exe in front of one.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "exec/CommandLine.h"
#include "exec/ExecuteProgram.h"
#include "platform/fake/LoopDispatcher.h"
#include "platform/windows/WindowsChildProcesses.h"
#include "platform/windows/tests/WineTestPaths.h"

namespace hibernest {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint32_t kUntouched = 0xDEADBEEF;

class WindowsRun : public ::testing::Test {
 protected:
  WindowsRun() {
    control.OnAppend = [this](std::string_view piece) { pieces.emplace_back(piece); };
  }

  // Runs the command line to its end notification; false when it did not come in time.
  bool RunToEnd(const std::string& commandLine) {
    auto runner = TExecuteProgram::Create(true, &control, &exitCode, children, loop);
    runner->OnTerminate = [this](TExecuteProgram&) { ++ends; };
    runner->SetCommand(commandLine, 0);
    runner->Start();
    runner.reset();
    return loop->RunUntil([&] { return ends > 0; }, 60s);
  }

  std::shared_ptr<WindowsChildProcesses> children = std::make_shared<WindowsChildProcesses>();
  std::shared_ptr<LoopDispatcher> loop = std::make_shared<LoopDispatcher>();
  TRichEdit control;
  std::vector<std::string> pieces;
  std::uint32_t exitCode = kUntouched;
  int ends = 0;
};

TEST_F(WindowsRun, ThreeLinesOfOutputAndTheExitCode) {
  ASSERT_TRUE(RunToEnd(R"(cmd.exe /c "echo one& echo two& echo three& exit 5")"));
  EXPECT_EQ(control.Text(), "one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(exitCode, 5u);
  EXPECT_EQ(ends, 1);
}

TEST_F(WindowsRun, OutputLargerThanThePipeArrivesWholeAndInOrder) {
  std::string written;
  for (int i = 0; written.size() < 5 * TExecuteProgram::kOutputChunk; ++i) {
    written += std::to_string(i) + (i % 7 == 0 ? "\r\n" : " ");
  }
  const fs::path file = fs::temp_directory_path() / "hibernest-run-output.txt";
  std::ofstream(file, std::ios::binary) << written;
  ASSERT_TRUE(RunToEnd("cmd.exe /c type " + QuoteArgument(file.string())));
  fs::remove(file);
  EXPECT_EQ(control.Text(), written);
  EXPECT_GT(pieces.size(), 1u);
  for (const auto& piece : pieces) EXPECT_LE(piece.size(), TExecuteProgram::kOutputChunk);
  EXPECT_EQ(exitCode, 0u);
}

TEST_F(WindowsRun, ExitCodeKeepsAllThirtyTwoBits) {
  // 0x80042413 is what the command interpreter reports for a device in use.
  ASSERT_TRUE(RunToEnd("cmd.exe /c exit -2147212269"));
  EXPECT_EQ(exitCode, 0x80042413u);
}

TEST_F(WindowsRun, StandardErrorJoinsStandardOutput) {
  ASSERT_TRUE(RunToEnd(R"(cmd.exe /c "echo out& echo err 1>&2")"));
  EXPECT_EQ(control.Text(), "out\r\nerr \r\n");
}

TEST_F(WindowsRun, ProgramThatDoesNotExistLeavesTheExitCodeAndStillEnds) {
  for (const char* missing : {R"("C:\nonexistent\diskpart.exe" /S x)", "hibernest-no-such.exe"}) {
    ends = 0;
    ASSERT_TRUE(RunToEnd(missing)) << missing;
    EXPECT_EQ(exitCode, kUntouched) << missing;
  }
  EXPECT_EQ(control.Text(), "");
}

TEST_F(WindowsRun, ArgumentsReachTheChildAsGiven) {
  // Blanks, quotes, backslashes before a quote and an empty argument survive
  // the way through one command line to a real child.
  const std::vector<std::string> arguments{"a b", R"(say "hi")", R"(C:\T\)", "", R"(\\server\"x")"};
  std::vector<std::string> command{WindowsPathOf(HIBERNEST_PROBE), "args"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  ChildStart start = children->Start(command);
  ASSERT_TRUE(start.Child) << start.Failure;
  std::string output;
  char buffer[256];
  while (const std::size_t got = start.Child->ReadOutput(buffer, sizeof buffer)) {
    output.append(buffer, got);
  }
  EXPECT_EQ(start.Child->WaitForExit(), 0u);
  std::string expected;
  for (const std::string& argument : arguments)
    expected += "[" + argument + "]\r\n";  // text mode: CR LF
  EXPECT_EQ(output, expected);
}

// nativecmd.exe runs its one argument through the command processor and ends with 0.
TEST_F(WindowsRun, NativeCmdRunsTheQuotedCommandAndEndsWithZero) {
  const std::string nativecmd = QuoteProgram(WindowsPathOf(HIBERNEST_NATIVECMD)).value();
  ASSERT_TRUE(RunToEnd(nativecmd + R"( "echo hi & exit 3")"));
  EXPECT_EQ(control.Text(), "hi \r\n");
  EXPECT_EQ(exitCode, 0u);
}

TEST_F(WindowsRun, NativeCmdRunsOnlyTheFirstWordOfAnUnquotedCommand) {
  const std::string nativecmd = QuoteProgram(WindowsPathOf(HIBERNEST_NATIVECMD)).value();
  ASSERT_TRUE(RunToEnd(nativecmd + " echo hi"));
  // echo alone reports its own state ("ECHO is on."); the second word never reaches it.
  EXPECT_NE(control.Text(), "");
  EXPECT_EQ(control.Text().find("hi"), std::string::npos) << control.Text();
  EXPECT_EQ(exitCode, 0u);
}

TEST_F(WindowsRun, NativeCmdFallsBackToTheSystemCommandProcessor) {
  // A COMSPEC that names no file: cmd.exe of the system folder runs the command.
  SetEnvironmentVariableW(L"COMSPEC", LR"(C:\nonexistent\cmd.exe)");
  const std::string nativecmd = QuoteProgram(WindowsPathOf(HIBERNEST_NATIVECMD)).value();
  ASSERT_TRUE(RunToEnd(nativecmd + R"( "echo fallback")"));
  EXPECT_EQ(control.Text(), "fallback\r\n");
  EXPECT_EQ(exitCode, 0u);
}

}  // namespace
}  // namespace hibernest
