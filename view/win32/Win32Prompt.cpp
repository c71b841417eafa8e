#include "view/win32/Win32Prompt.h"

#include <windows.h>

#include "platform/windows/WideText.h"

namespace hibernest {

// No owner: the box is task-modal, so it stands in front of the main window
// whichever window the question came from.
PromptAnswer Win32Prompt::AskYesNoWarning(const std::string& title, const std::string& text) {
  const int answer = MessageBoxW(nullptr, WideFromUtf8(text).c_str(), WideFromUtf8(title).c_str(),
                                 MB_YESNO | MB_ICONWARNING | MB_TASKMODAL);
  return answer == IDYES ? PromptAnswer::Yes : PromptAnswer::No;
}

void Win32Prompt::Tell(const std::string& title, const std::string& text) {
  MessageBoxW(nullptr, WideFromUtf8(text).c_str(), WideFromUtf8(title).c_str(),
              MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
}

}  // namespace hibernest
