/*
 * Routes trace text to a console when one is open and otherwise to a list in memory. Write makes
 * that choice for all text, and GetInstance replays the list once a later call opens the console.
 * OutputOpen_ is set only through a non-null Console_, so code that checks it may use the pointer.
 */
#include "diag/DebugConsole.h"

#include "platform/ConsoleOutput.h"

namespace hibernest {

TDebugConsole* TDebugConsole::Instance_ = nullptr;

TDebugConsole& TDebugConsole::GetInstance(bool enable, ConsoleOutput* console) {
  if (Instance_ == nullptr) {
    Instance_ = new TDebugConsole(enable, console);
    Instance_->OpenConsole();
    return *Instance_;
  }
  if (enable && !Instance_->Enabled_) {
    Instance_->Enabled_ = true;
    Instance_->OpenConsole();
    // Without a console the kept lines stay kept: showing them would only add them again.
    if (Instance_->ConsoleIsOpen() && !Instance_->PendingLines_.empty()) {
      std::vector<std::string> kept;
      // Swapping empties the member before the replay, so lines now shown are no longer held as
      // pending.
      kept.swap(Instance_->PendingLines_);
      Instance_->WriteLines(kept);
    }
  }
  return *Instance_;
}

void TDebugConsole::ReleaseInstance() {
  // Deleting null does nothing, so a repeated release is harmless; the next GetInstance starts a
  // new log.
  delete Instance_;
  Instance_ = nullptr;
}

bool TDebugConsole::HasInstance() { return Instance_ != nullptr; }

TDebugConsole::TDebugConsole(bool enable, ConsoleOutput* console)
    : Enabled_(enable), Console_(console) {}

TDebugConsole::~TDebugConsole() { CloseConsole(); }

void TDebugConsole::OpenConsole() {
  if (Enabled_ && Console_ != nullptr) OutputOpen_ = Console_->Open();
}

void TDebugConsole::CloseConsole() {
  if (!OutputOpen_) return;
  Console_->Close();
  OutputOpen_ = false;
}

void TDebugConsole::WriteLine(const std::string& text) { Write(text, LogPlain, true); }

void TDebugConsole::Write(const std::string& text, std::uint16_t colour, bool newLine) {
  if (ConsoleIsOpen()) {
    SetColour(colour);
    // A line is ended by the next new-line write, so the cursor stays after the text.
    Console_->WriteText(newLine ? "\n" + text : text);
    SetColour(LogPlain);
    return;
  }
  // Text without a new line joins the last kept entry: "a" and then "b" become "ab". Colour is not
  // kept, so a replay is plain.
  if (!newLine && !PendingLines_.empty()) {
    PendingLines_.back() += text;
  } else {
    PendingLines_.push_back(text);
  }
}

void TDebugConsole::WriteLines(const std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) Write(lines[i], LogPlain, true);
}

std::uint16_t TDebugConsole::SetColour(std::uint16_t colour) {
  if (!ConsoleIsOpen()) return LogPlain;
  const auto current = Console_->TextAttribute();
  // An unreadable or zero attribute is reported as LogPlain, giving the caller a visible colour to
  // restore.
  const std::uint16_t previous = (current && *current != 0) ? *current : LogPlain;
  Console_->SetTextAttribute(colour);
  return previous;
}

}  // namespace hibernest
