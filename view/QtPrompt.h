#pragma once

#include "platform/Prompt.h"

namespace hibernest {

// Questions and news as message boxes without an owner window, modal for the whole
// application: a question waits for its answer, news does not.
class QtPrompt final : public Prompt {
 public:
  PromptAnswer AskYesNoWarning(const std::string& title, const std::string& text) override;
  void Tell(const std::string& title, const std::string& text) override;
};

}  // namespace hibernest
