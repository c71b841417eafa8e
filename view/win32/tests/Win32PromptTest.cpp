// The restart question is the system's Yes/No box with a warning sign, Yes only for Yes, and news
// is its box with OK; proved under Wine by a second thread that finds the real box and presses
// its buttons.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "view/win32/Win32Prompt.h"

namespace hibernest {
namespace {

// Waits for the box titled `title` and sends it `command` as its button would.
std::thread Answer(const wchar_t* title, WPARAM command, std::atomic<bool>& found) {
  return std::thread([title, command, &found] {
    for (int tries = 0; tries < 500; ++tries) {
      HWND box = FindWindowW(L"#32770", title);
      if (box != nullptr) {
        found = true;
        PostMessageW(box, WM_COMMAND, command, 0);
        return;
      }
      Sleep(10);
    }
  });
}

TEST(Win32PromptTest, YesAndNoComeBackAsTheUserChose) {
  const struct {
    const wchar_t* title;
    WPARAM button;
    PromptAnswer answer;
  } cases[] = {{L"Restart Yes", IDYES, PromptAnswer::Yes}, {L"Restart No", IDNO, PromptAnswer::No}};
  for (const auto& c : cases) {
    std::atomic<bool> found{false};
    std::thread answer = Answer(c.title, c.button, found);
    Win32Prompt prompt;
    const std::wstring wide(c.title);
    const PromptAnswer got = prompt.AskYesNoWarning(std::string(wide.begin(), wide.end()), "Now?");
    answer.join();
    EXPECT_TRUE(found);
    EXPECT_EQ(got, c.answer);
  }
}

TEST(Win32PromptTest, NewsIsTheSystemBoxWithItsTextUntilTheUserPressesOk) {
  std::atomic<bool> found{false};
  std::wstring text;
  std::thread answer([&] {
    for (int tries = 0; tries < 500 && !found; ++tries) {
      if (HWND box = FindWindowW(L"#32770", L"A change was cut off")) {
        wchar_t shown[256] = {};
        GetDlgItemTextW(box, 0xFFFF, shown, 256);  // the system box's text
        text = shown;
        found = true;
        PostMessageW(box, WM_COMMAND, IDOK, 0);
      }
      Sleep(10);
    }
  });
  Win32Prompt().Tell("A change was cut off", "The last Create on Disk 0 was cut off.");
  answer.join();
  EXPECT_TRUE(found);
  EXPECT_EQ(text, L"The last Create on Disk 0 was cut off.");
}

}  // namespace
}  // namespace hibernest
