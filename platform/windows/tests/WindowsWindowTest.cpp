// Hibernest's window as a user works it, end to end, by mouse and by keyboard alone: the Windows
// program on made-up drives with the stand-in diskpart.exe, under Wine's X11 driver on an Xvfb
// display, where the X server's own pointer and keyboard (xdotool) click or press what a user
// would. What the window shows is read as any other program reads it: the text of its controls.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/WideText.h"
#include "platform/windows/WindowsChildProcesses.h"
#include "platform/windows/tests/StandInDrives.h"
#include "platform/windows/tests/WineTestPaths.h"

namespace hibernest {
namespace {

constexpr const char* kWindowTitle = "Vantor - Intel Rapid Start";
constexpr const char* kRestartTitle = "Reboot";
// The workflow pauses between its steps: a create with its rescans takes seconds.
constexpr auto kPatience = std::chrono::seconds(60);

std::string TextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return Utf8FromWide(text);
}

// The controls shown in the visible top-level window titled `title`; none while there is none.
std::vector<HWND> ShownControls(const std::string& title) {
  std::vector<HWND> controls;
  HWND top = FindWindowW(nullptr, WideFromUtf8(title).c_str());
  if (top == nullptr || !IsWindowVisible(top)) return controls;
  EnumChildWindows(
      top,
      [](HWND child, LPARAM found) {
        if (IsWindowVisible(child)) reinterpret_cast<std::vector<HWND>*>(found)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&controls));
  return controls;
}

std::vector<std::string> ShownTexts(const std::string& title) {
  std::vector<std::string> texts;
  for (HWND control : ShownControls(title)) texts.push_back(TextOf(control));
  return texts;
}

// Waits until `ready` holds, checking ten times a second; false when it never does.
template <typename Condition>
bool Eventually(Condition ready) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// The screen point in the middle of the enabled control showing `text` in the window titled
// `title`, once there is one.
std::optional<POINT> WaitForControl(const std::string& title, const std::string& text) {
  std::optional<POINT> middle;
  Eventually([&] {
    for (HWND control : ShownControls(title)) {
      if (!IsWindowEnabled(control) || TextOf(control) != text) continue;
      RECT place{};
      GetWindowRect(control, &place);
      middle = POINT{(place.left + place.right) / 2, (place.top + place.bottom) / 2};
      return true;
    }
    return false;
  });
  return middle;
}

// Runs xdotool with `arguments`. Wine reports no exit code of a Linux program it starts: what it
// did is known by what the window does.
void Xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {"Z:\\usr\\bin\\xdotool"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  ChildStart xdotool = WindowsChildProcesses().Start(command);
  ASSERT_TRUE(xdotool.Child) << xdotool.Failure;
  char buffer[256];
  while (xdotool.Child->ReadOutput(buffer, sizeof buffer) != 0) {
  }
  xdotool.Child->WaitForExit();
}

// Keys to the shown window titled `title`, through the X focus: no pointer moves.
void Keys(const std::string& title, const std::vector<std::string>& keys) {
  std::vector<std::string> arguments = {"search",          "--sync",      "--onlyvisible", "--name",
                                        "^" + title + "$", "windowfocus", "--sync",        "key",
                                        "--delay",         "150"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  Xdotool(arguments);
}

// A click of the X server's own pointer: Wine's screen is the X screen, point for point.
void ClickAt(const POINT& point) {
  Xdotool({"mousemove", std::to_string(point.x), std::to_string(point.y), "click", "1"});
}

void Click(const std::string& title, const std::string& text) {
  const std::optional<POINT> point = WaitForControl(title, text);
  ASSERT_TRUE(point) << "no enabled \"" << text << "\" in \"" << title << "\"";
  ClickAt(*point);
}

bool Shows(const std::string& title, const std::string& text) {
  for (const std::string& shown : ShownTexts(title)) {
    if (shown == text) return true;
  }
  return false;
}

class WindowsWindow : public StandInDrivesTest {
 protected:
  WindowsWindow() : StandInDrivesTest(HIBERNEST_STANDIN) {}

  void OpenWindow() {
    started = WindowsChildProcesses().Start({WindowsPathOf(HIBERNEST_TEST_DRIVES_PROGRAM)});
    ASSERT_TRUE(started.Child) << started.Failure;
    ASSERT_TRUE(Eventually([] { return !ShownControls(kWindowTitle).empty(); }))
        << "the window did not open";
  }

  // Closes the window as its close box does; the program ends with 0.
  void CloseWindow() {
    if (!started.Child) return;
    PostMessageW(FindWindowW(nullptr, WideFromUtf8(kWindowTitle).c_str()), WM_CLOSE, 0, 0);
    char buffer[256];
    while (started.Child->ReadOutput(buffer, sizeof buffer) != 0) {
    }
    EXPECT_EQ(started.Child->WaitForExit(), 0u);
    started.Child.reset();
  }

  void TearDown() override {
    CloseWindow();
    StandInDrivesTest::TearDown();
  }

  ChildStart started;
};

// Two drives: the click on the second one's picture chooses it, and only it changes.
TEST_F(WindowsWindow, CreateByMouseMakesThePartitionAndAsksToRestart) {
  const TestDrive first = GptDrive(65536, {GptEntry(1, 1, 16384, kBasicData)});
  ASSERT_TRUE(WriteTestDrives(drives, {first, first}));
  OpenWindow();

  Click(kWindowTitle, "Disk1Image");
  EXPECT_TRUE(Eventually([] { return Shows(kWindowTitle, "Disk 1: Test_Disk"); }))
      << ::testing::PrintToString(ShownTexts(kWindowTitle));
  Click(kWindowTitle, "Create");

  // The question comes once the partition is made: No keeps the system running.
  Click(kRestartTitle, "&No");
  EXPECT_TRUE(Eventually([] { return ShownControls(kRestartTitle).empty(); }));
  EXPECT_TRUE(Shows(kWindowTitle, "Disk 1: Test_Disk, Creating.....Done."))
      << ::testing::PrintToString(ShownTexts(kWindowTitle));

  ASSERT_EQ(Drives().size(), 2u);
  EXPECT_EQ(Places(Drives()[0]), Places(first));
  EXPECT_EQ(Places(Drives()[1]),
            (std::vector<Place>{{1, 1, 16384, false}, {2, 16385, 8192, true}}));
  EXPECT_EQ(Scripts(),
            std::vector<std::string>{"select disk 1 | create partition primary size=8192 | " +
                                     std::string(kSetId) + " | exit"});
}

// The same by keyboard alone: the focus starts on the strip, Right chooses the second drive, Tab
// passes the size list to Create, Space presses it, N answers the question No.
TEST_F(WindowsWindow, CreateByKeyboardAloneMakesThePartitionOnTheChosenDisk) {
  const TestDrive first = GptDrive(65536, {GptEntry(1, 1, 16384, kBasicData)});
  ASSERT_TRUE(WriteTestDrives(drives, {first, first}));
  OpenWindow();

  Keys(kWindowTitle, {"Right", "Tab", "Tab", "space"});
  ASSERT_TRUE(WaitForControl(kRestartTitle, "&No"))
      << ::testing::PrintToString(ShownTexts(kWindowTitle));
  Keys(kRestartTitle, {"n"});
  EXPECT_TRUE(Eventually([] { return ShownControls(kRestartTitle).empty(); }));
  EXPECT_TRUE(Shows(kWindowTitle, "Disk 1: Test_Disk, Creating.....Done."))
      << ::testing::PrintToString(ShownTexts(kWindowTitle));

  ASSERT_EQ(Drives().size(), 2u);
  EXPECT_EQ(Places(Drives()[0]), Places(first));
  EXPECT_EQ(Places(Drives()[1]),
            (std::vector<Place>{{1, 1, 16384, false}, {2, 16385, 8192, true}}));
  EXPECT_EQ(Scripts(),
            std::vector<std::string>{"select disk 1 | create partition primary size=8192 | " +
                                     std::string(kSetId) + " | exit"});
}

TEST_F(WindowsWindow, ARefusedCreateSaysFailedAndAsksNothing) {
  ASSERT_TRUE(WriteTestDrives(drives, {GptDrive(65536, {GptEntry(1, 1, 16384, kBasicData)})}));
  std::ofstream(std::filesystem::path(drives + ".answers")) << "1\n1\n1\n1\n1\n1\n1\n1\n";
  OpenWindow();

  Click(kWindowTitle, "Disk0Image");
  Click(kWindowTitle, "Create");
  EXPECT_TRUE(Eventually([] {
    return Shows(kWindowTitle, "Disk 0: Test_Disk, Creating.....Failed.");
  })) << ::testing::PrintToString(ShownTexts(kWindowTitle));
  EXPECT_TRUE(ShownControls(kRestartTitle).empty());
  EXPECT_EQ(Places(Drives()[0]), (std::vector<Place>{{1, 1, 16384, false}}));
  EXPECT_FALSE(Scripts().empty());
}

}  // namespace
}  // namespace hibernest
