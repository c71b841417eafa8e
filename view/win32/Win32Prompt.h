#pragma once

#include "platform/Prompt.h"

namespace hibernest {

// Questions and news in the system's message box, modal to every window of the thread.
class Win32Prompt final : public Prompt {
 public:
  PromptAnswer AskYesNoWarning(const std::string& title, const std::string& text) override;
  void Tell(const std::string& title, const std::string& text) override;
};

}  // namespace hibernest
