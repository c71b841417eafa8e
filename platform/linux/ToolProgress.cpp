#include "platform/linux/ToolProgress.h"

#include <utility>

#include "platform/InterpreterProgress.h"

namespace hibernest {
namespace {

// "45.67 percent completed" becomes "45 percent completed": ntfsresize
// rewrites its line for every hundredth.
std::string WholePercent(std::string line) {
  const auto percent = line.find(" percent");
  if (percent == std::string::npos) return line;
  const auto dot = line.rfind('.', percent);
  if (dot == std::string::npos || line.find_first_not_of("0123456789", dot + 1) != percent) {
    return line;
  }
  line.erase(dot, percent - dot);
  return line;
}

// The lines that say how far a tool got, not its notes and advice: a step
// begun ("Checking filesystem consistency ...", "Begin pass 2 (max = 32)"), a
// percentage, or a size changed ("data blocks changed from 81920 to 98304").
bool SaysHowFar(const std::string& line) {
  return line.find("...") != std::string::npos || line.find(" percent") != std::string::npos ||
         line.starts_with("Begin pass") || line.find(" changed from ") != std::string::npos;
}

}  // namespace

ToolProgress::ToolProgress(CommandConsole* console, std::string tool)
    : Console_(console), Tool_(std::move(tool)) {}

void ToolProgress::Started(const std::string& what) { Say("running " + what); }

void ToolProgress::Add(std::string_view piece) {
  for (const char c : piece) {
    if (c == '\n' || c == '\r') {
      Line(std::exchange(Pending_, {}));
    } else {
      Pending_ += c;
    }
  }
}

void ToolProgress::Ended(int status) {
  Line(std::exchange(Pending_, {}));
  Say(Tool_ + (status == 0 ? " is done" : " ended with status " + std::to_string(status)));
}

void ToolProgress::Line(std::string line) {
  const auto first = line.find_first_not_of(' ');
  if (first == std::string::npos) return;
  line = WholePercent(line.substr(first, line.find_last_not_of(' ') - first + 1));
  if (!SaysHowFar(line) || line == Last_) return;
  Last_ = line;
  Say(Tool_ + ": " + line);
}

void ToolProgress::Say(const std::string& text) {
  if (Console_ != nullptr) Console_->Write(kInterpreterProgressPrefix + text + "\n");
}

}  // namespace hibernest
