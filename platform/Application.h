#pragma once

#include <string>

namespace hibernest {

// The application object: its title, the main window with its message loop,
// and the standard display of an error that escaped the program.
class Application {
 public:
  virtual ~Application() = default;

  virtual void SetTitle(const std::string& title) = 0;
  // Creates the main window and runs the message loop until it closes.
  virtual void RunMainWindow() = 0;
  // Shows the message of an error that escaped the program.
  virtual void ShowException(const std::string& message) = 0;
};

}  // namespace hibernest
