// nativecmd hands argument 1 to the command processor COMSPEC names, or the standard one; exit 0.
// Proved on a fake environment that records every start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nativecmd/NativeCmd.h"
#include "platform/fake/FakeLaunchEnvironment.h"

namespace hibernest {
namespace {

using Launch = FakeLaunchEnvironment::Launch;
using Words = std::vector<std::string>;

// The spaces matter: the expected launches hold this text as one argument, so a command split into
// words would not match.
constexpr const char* kCommand = "hibernest-diskpart /S /tmp/hibernest-0/DPINPUT.TXT";
constexpr const char* kRecorder = "/opt/test/recorder";

// One row of the table: what nativecmd is given, how the start of COMSPEC's processor goes, and
// the starts expected, in order. A comspecOutcome needs a comspec beside it, because the test
// dereferences comspec to file the outcome under that name.
struct LaunchCase {
  // Becomes part of the test's name, so it must be unique in the table and made of letters, digits
  // and underscores only.
  const char* name;
  Words arguments;
  std::optional<std::string> comspec;
  std::optional<LaunchOutcome> comspecOutcome;
  std::vector<Launch> launches;
};

class LaunchTable : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchTable, StartsTheProcessorAndEndsWithZero) {
  const LaunchCase& c = GetParam();
  FakeLaunchEnvironment system;
  if (c.comspec) system.Variables["COMSPEC"] = *c.comspec;
  if (c.comspecOutcome) system.Outcomes[*c.comspec] = *c.comspecOutcome;
  EXPECT_EQ(RunNativeCmd(c.arguments, system), 0);
  // Compares the whole list, so an extra start, a missing one or a wrong order fails too.
  EXPECT_EQ(system.Launches, c.launches);
}

// The last member is the flag handed to RunAndWait: true for the standard processor, false for the
// one from COMSPEC.
const Launch kShell{"sh", {"sh", "-c", kCommand}, true};
const Launch kRecorderLaunch{kRecorder, {kRecorder, "-c", kCommand}, false};

// A failed start is recorded as well, so the rows for a missing and a forbidden COMSPEC expect two
// launches, the recorder first and then the shell. Failed expects just one, as it does not lead to
// the standard processor.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchTable,
    ::testing::Values(
        LaunchCase{"ComspecUnderItsExactName",
                   {"nativecmd", kCommand},
                   kRecorder,
                   LaunchOutcome::Ran,
                   {kRecorderLaunch}},
        LaunchCase{"ComspecMissing",
                   {"nativecmd", kCommand},
                   kRecorder,
                   LaunchOutcome::NotFound,
                   {kRecorderLaunch, kShell}},
        LaunchCase{"ComspecNotAllowed",
                   {"nativecmd", kCommand},
                   kRecorder,
                   LaunchOutcome::AccessDenied,
                   {kRecorderLaunch, kShell}},
        LaunchCase{"ComspecFailsOtherwise",
                   {"nativecmd", kCommand},
                   kRecorder,
                   LaunchOutcome::Failed,
                   {kRecorderLaunch}},
        LaunchCase{"ComspecUnset", {"nativecmd", kCommand}, std::nullopt, std::nullopt, {kShell}},
        LaunchCase{"OnlyArgumentOneCounts",
                   {"nativecmd", "hibernest-diskpart", "/S", "x"},
                   std::nullopt,
                   std::nullopt,
                   {{"sh", {"sh", "-c", "hibernest-diskpart"}, true}}},
        LaunchCase{"EmptyArgumentIsHandedOn",
                   {"nativecmd", ""},
                   std::nullopt,
                   std::nullopt,
                   {{"sh", {"sh", "-c", ""}, true}}},
        LaunchCase{
            "CmdTakesSlashC",
            {"nativecmd", "diskpart.exe /S C:\\Temp\\DPINPUT.TXT"},
            "C:\\Windows\\system32\\cmd.exe",
            LaunchOutcome::Ran,
            {{"C:\\Windows\\system32\\cmd.exe",
              {"C:\\Windows\\system32\\cmd.exe", "/c", "diskpart.exe /S C:\\Temp\\DPINPUT.TXT"},
              false}}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(NativeCmd, WithoutArgumentOnlyLooksAtComspec) {
  FakeLaunchEnvironment system;
  system.Variables["COMSPEC"] = kRecorder;
  EXPECT_EQ(RunNativeCmd({"nativecmd"}, system), 0);
  // Exactly one look, at the file COMSPEC names, and no start after it.
  EXPECT_EQ(system.Looked, Words{kRecorder});
  EXPECT_TRUE(system.Launches.empty());
}

TEST(NativeCmd, RunSwitchFollowsTheProcessor) {
  // These vary the letter case and the separator, neither of which may change the switch.
  for (const char* cmd : {"cmd", "CMD.EXE", "C:\\Windows\\System32\\Cmd.exe", "/usr/bin/cmd.exe"}) {
    EXPECT_EQ(RunSwitchFor(cmd), "/c") << cmd;
  }
  // "/opt/cmdx" shows that the whole file name has to match and not just its beginning,
  // "/opt/cmd/sh" that a folder called cmd does not count.
  for (const char* shell : {"sh", "/bin/sh", "/usr/bin/bash", "/opt/cmdx", "/opt/cmd/sh", ""}) {
    EXPECT_EQ(RunSwitchFor(shell), "-c") << shell;
  }
}

}  // namespace
}  // namespace hibernest
