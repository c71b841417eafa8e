// A new main window starts with the documented values and writes its paths to
// the log. Proved on fake ports: a chosen command line and temporary folder.
#include <gtest/gtest.h>

#include "app/MainForm.h"
#include "diag/DebugConsole.h"
#include "disk/Disk.h"
#include "platform/fake/FakePlatform.h"
#include "system/OsVersion.h"
#include "system/WmiInfo.h"

namespace hibernest {
namespace {

class MainFormTest : public ::testing::Test {
 protected:
  void TearDown() override {
    TOsVersion::ReleaseInstance();
    TWmiInfo::ReleaseInstance();
    TDisk::ReleaseInstance();
    TDebugConsole::ReleaseInstance();
  }

  FakePlatform fakes;
  FakeProcessEnvironment& process = fakes.process;
  FakeConsole& console = fakes.console;
  FakeScriptFiles& scripts = fakes.scripts;
  Platform& platform = fakes.platform;
};

TEST_F(MainFormTest, StartValues) {
  auto form = std::make_unique<TMainForm>(platform);
  EXPECT_FALSE(form->DebugMode);
  EXPECT_FALSE(form->NeedRestart);
  EXPECT_EQ(form->DiskIndex, 0);
  EXPECT_EQ(form->PartIndex, -1);
  EXPECT_EQ(form->RapidStartDiskIndex, -1);
  EXPECT_EQ(form->RapidStartPartIndex, -1);
  EXPECT_EQ(form->FirstShownDisk, 0);
  EXPECT_EQ(form->DiskCount, 0);
  EXPECT_EQ(form->ExecuteStatus, 0);
  EXPECT_EQ(form->ErrorCode, 0u);
  EXPECT_TRUE(form->StatusText.empty());
  EXPECT_TRUE(form->ScriptLines.empty());
  EXPECT_EQ(form->ExePath, "/opt/hibernest/bin/");
  EXPECT_EQ(form->TempDir, "/tmp/");
  EXPECT_EQ(form->ScriptPath, "/tmp/hibernest-1000/DPINPUT.TXT");
  EXPECT_EQ(form->PlatformCode, -1);  // an unknown system
  EXPECT_FALSE(form->ConsoleRichEdit.Visible);

  // The paths come first; the start-up lines follow them.
  const auto& lines = TDebugConsole::GetInstance(false).PendingLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "ExePath=/opt/hibernest/bin/");
  EXPECT_EQ(lines[1], "TempDir=/tmp/");
}

TEST_F(MainFormTest, ScriptPathLiesInThePrivateFolderOfTheTemporaryFolder) {
  process.Temp = "/var/tmp";
  auto form = std::make_unique<TMainForm>(platform);
  EXPECT_EQ(form->ScriptPath, scripts.PrivateFolder("/var/tmp") + "DPINPUT.TXT");
}

TEST_F(MainFormTest, DebugSwitchAnywhereInAnyCaseOpensTheKeptLog) {
  process.Line = "hibernest /debug";  // a relative start: not after the module path
  TDebugConsole::GetInstance(false, &console).WriteLine("");
  auto form = std::make_unique<TMainForm>(platform);

  EXPECT_TRUE(form->DebugMode);
  const auto rows = console.Rows();
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 4),
            (std::vector<std::string>{"", "", "ExePath=/opt/hibernest/bin/", "TempDir=/tmp/"}));
}

}  // namespace
}  // namespace hibernest
