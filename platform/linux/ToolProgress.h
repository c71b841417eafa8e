#pragma once

#include <string>
#include <string_view>

#include "platform/CommandConsole.h"

namespace hibernest {

// Relays a file-system tool's own progress to standard output as it comes:
// what runs, then a progress line (kInterpreterProgressPrefix) for each line
// the tool writes or rewrites with a carriage return that says how far it got
// (a step begun, a percentage, a size changed), and how it ended. A
// percentage is relayed only when its whole number changes.
class ToolProgress {
 public:
  // Nothing is relayed without a console.
  ToolProgress(CommandConsole* console, std::string tool);

  // What runs, before it starts.
  void Started(const std::string& what);
  // A piece of the tool's output; it may end inside a line.
  void Add(std::string_view piece);
  // The tool has ended with `status`.
  void Ended(int status);

 private:
  void Line(std::string line);
  void Say(const std::string& text);

  CommandConsole* Console_;
  std::string Tool_;
  std::string Pending_;
  std::string Last_;
};

}  // namespace hibernest
