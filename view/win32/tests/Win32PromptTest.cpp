// The restart question is the system's Yes/No box with a warning sign, Yes only for Yes; proved
// under Wine by a second thread that finds the real box and presses its buttons.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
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

}  // namespace
}  // namespace hibernest
