#pragma once

#include <string>

namespace hibernest {

// How the user answered a question.
enum class PromptAnswer { Yes, No };

// Questions and news put to the user while the program waits for them to be seen.
class Prompt {
 public:
  virtual ~Prompt() = default;

  // Shows `text` under the title `title` with a warning sign and the buttons Yes and No,
  // modal, and waits; Yes only when the user chose Yes, No for every other way out.
  virtual PromptAnswer AskYesNoWarning(const std::string& title, const std::string& text) = 0;
  // Shows `text` under the title `title` with an information sign and the button OK, in
  // front of the program's windows until the user closes it. It may return at once: what
  // runs meanwhile (a measurement that closes the window) is not held up.
  virtual void Tell(const std::string& title, const std::string& text) = 0;
};

}  // namespace hibernest
