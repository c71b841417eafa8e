// The built nativecmd runs its one argument through the command processor and ends with 0.
// Proved by starting it with COMSPEC at a recording script, at nothing, and unset.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/LinuxChildProcesses.h"

namespace hibernest {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives each test a folder of its own with a recorder script in it. Run sets COMSPEC in the test
// process itself, because a child inherits its parent's environment; TearDown takes it away again
// so that it does not reach later tests.
class NativeCmdProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // The spaces in the name are useful: a path that gets split at spaces on its way would make
    // the tests fail. The clock's tick count keeps runs apart.
    folder = fs::temp_directory_path() /
             ("hibernest nativecmd " +
              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(folder);
    recorder = folder / "recorder";
    // Writes each argument on a line of its own beside itself, then fails.
    std::ofstream(recorder)
        << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n"
           "exit 7\n";
    // Without the right to execute, the recorder would be passed over for the standard processor.
    fs::permissions(recorder, fs::perms::owner_all);
  }
  void TearDown() override {
    unsetenv("COMSPEC");
    fs::remove_all(folder);
  }

  struct Outcome {
    std::string output;
    std::uint32_t exitCode;
  };

  Outcome Run(const Words& arguments, const std::optional<fs::path>& comspec) {
    if (comspec) {
      setenv("COMSPEC", comspec->c_str(), 1);
    } else {
      unsetenv("COMSPEC");
    }
    Words argv{HIBERNEST_NATIVECMD};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    LinuxChildProcesses children;
    ChildStart started = children.Start(argv);
    EXPECT_TRUE(started.Child) << started.Failure;
    // EXPECT_TRUE does not end the function, so this return keeps the null child from being used,
    // and its exit code fails the callers' checks for 0 as well.
    if (!started.Child) return {"", 0xFFFFFFFF};
    std::string output;
    char buffer[512];
    // The output is read to its end before the wait, as a child whose output nobody takes could
    // block on writing and never end.
    while (const std::size_t got = started.Child->ReadOutput(buffer, sizeof(buffer))) {
      output.append(buffer, got);
    }
    return {output, started.Child->WaitForExit()};
  }

  fs::path folder;
  fs::path recorder;
};

TEST_F(NativeCmdProgram, ComspecGetsTheRunSwitchAndTheWholeCommand) {
  // The quotes around the path must turn up in the recorded text: they show that nothing took the
  // command apart before the processor got it.
  const std::string command = "hibernest-diskpart /S '" + (folder / "DPINPUT.TXT").string() + "'";
  const Outcome outcome = Run({command, "ignored"}, recorder);
  EXPECT_EQ(outcome.exitCode, 0u) << "the processor's exit code 7 is not passed on";
  EXPECT_EQ(Read(folder / "recorder.args"), "-c\n" + command + "\n");
}

TEST_F(NativeCmdProgram, StandardProcessorRunsTheCommandWhenComspecCannotBeStarted) {
  const fs::path notRunnable = folder / "not runnable";
  std::ofstream(notRunnable) << "#!/bin/sh\n";
  fs::permissions(notRunnable, fs::perms::owner_read);
  // One case for each way to the standard processor: no such file, a file without the right to
  // execute, and no COMSPEC at all.
  const std::optional<fs::path> comspecs[] = {folder / "missing", notRunnable, std::nullopt};
  for (const auto& comspec : comspecs) {
    const Outcome outcome = Run({"echo ran through sh; exit 9"}, comspec);
    EXPECT_EQ(outcome.output, "ran through sh\n") << comspec.value_or("unset");
    EXPECT_EQ(outcome.exitCode, 0u) << comspec.value_or("unset");
  }
}

TEST_F(NativeCmdProgram, SeparateWordsRunOnlyTheFirst) {
  const fs::path made = folder / "made";
  // Only "touch" reaches the shell. It fails for want of a file name, and the exit code is 0 all
  // the same.
  const Outcome outcome = Run({"touch", made.string()}, std::nullopt);
  EXPECT_FALSE(fs::exists(made));
  EXPECT_EQ(outcome.exitCode, 0u);
}

TEST_F(NativeCmdProgram, WithoutArgumentRunsNothing) {
  const Outcome outcome = Run({}, recorder);
  // The recorder's redirection creates this file even when it gets no arguments, so its absence
  // proves that it was never started.
  EXPECT_FALSE(fs::exists(folder / "recorder.args"));
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(outcome.exitCode, 0u);
}

}  // namespace
}  // namespace hibernest
