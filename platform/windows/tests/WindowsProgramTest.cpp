// hibernest.exe keeps one instance per session and passes /UNINSTALL on to the running one, which
// gets message 33182; proved with the built program and the probe as the running instance.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/windows/WindowsInstanceRegistry.h"
#include "platform/windows/tests/ProbeProcess.h"

namespace hibernest {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct ProgramRun {
  std::string Output;
  std::uint32_t ExitCode = 0;
  std::chrono::steady_clock::duration Took{};
};

ProgramRun RunHibernest(const std::string& arguments,
                        const std::string& program = WindowsPathOf(HIBERNEST_PROGRAM)) {
  const auto start = std::chrono::steady_clock::now();
  WindowsChildProcesses children;
  std::vector<std::string> command{program};
  if (!arguments.empty()) command.push_back(arguments);
  ChildStart started = children.Start(command);
  ProgramRun run;
  if (!started.Child) return {started.Failure, 0xFFFFFFFF, {}};
  char buffer[256];
  while (const std::size_t got = started.Child->ReadOutput(buffer, sizeof buffer)) {
    run.Output.append(buffer, got);
  }
  run.ExitCode = started.Child->WaitForExit();
  run.Took = std::chrono::steady_clock::now() - start;
  return run;
}

TEST(WindowsProgram, AloneItSaysThatTheWindowIsMissingAndFails) {
  // A copy of its own name: its instance is not the one the other test runs.
  const fs::path copy = fs::temp_directory_path() /
                        ("hibernest-alone-" + std::to_string(GetCurrentProcessId()) + ".exe");
  fs::copy_file(WindowsPathOf(HIBERNEST_PROGRAM), copy, fs::copy_options::overwrite_existing);
  const ProgramRun run = RunHibernest("/debug", copy.string());
  fs::remove(copy);
  EXPECT_EQ(run.ExitCode, 1u);
  EXPECT_NE(run.Output.find("no window"), std::string::npos) << run.Output;
}

TEST(WindowsProgram, ASecondStartEndsAndUninstallSignalsTheRunningInstance) {
  ProbeProcess instance({"instance", "hibernest.exe", "Hibernest"});
  ASSERT_TRUE(instance.Started()) << instance.Failure();
  ASSERT_EQ(instance.ReadLine(), "ready");

  const ProgramRun second = RunHibernest("");
  EXPECT_EQ(second.ExitCode, 0u);
  EXPECT_EQ(second.Output, "");

  const ProgramRun uninstall = RunHibernest("/Uninstall");
  EXPECT_EQ(uninstall.ExitCode, 0u);
  EXPECT_GE(uninstall.Took, 4500ms);      // it waits for the instance to go
  EXPECT_EQ(instance.WaitForExit(), 0u);  // 33182 arrived, both parameters 0
}

}  // namespace
}  // namespace hibernest
