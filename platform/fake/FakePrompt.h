#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/Prompt.h"

namespace hibernest {

// Answers from a queue the test filled (No once it is empty) and records every question
// and every piece of news.
class FakePrompt final : public Prompt {
 public:
  PromptAnswer AskYesNoWarning(const std::string& title, const std::string& text) override {
    Questions.emplace_back(title, text);
    if (Answers.empty()) return PromptAnswer::No;
    const PromptAnswer answer = Answers.front();
    Answers.pop_front();
    return answer;
  }

  void Tell(const std::string& title, const std::string& text) override {
    Told.emplace_back(title, text);
  }

  std::deque<PromptAnswer> Answers;
  std::vector<std::pair<std::string, std::string>> Told;       // title, text
  std::vector<std::pair<std::string, std::string>> Questions;  // title, text
};

}  // namespace hibernest
