#pragma once

#include <memory>
#include <string>
#include <vector>

#include "disk/DriveOptions.h"
#include "platform/Application.h"
#include "platform/Platform.h"

class QApplication;

namespace hibernest {

// The application object on Qt Widgets: the Qt application, made only when a
// window is due (a start that only signals another instance needs no display),
// the main window with its event loop, and errors shown in a message box.
class QtApplication final : public Application {
 public:
  // `programName` is what Qt sees as the program; the program's own options
  // never reach Qt. From here on SIGINT and SIGTERM close the window in order
  // (the model's close and destroy steps run) instead of ending the process.
  // `drives` are the drives named on the command line; the window hands the
  // same list to the partitioning interpreter.
  QtApplication(Platform& platform, std::string programName, std::vector<ListedDrive> drives = {});
  ~QtApplication() override;

  void SetTitle(const std::string& title) override;
  // Constructs the main window's model, shows its window, runs the event loop
  // until the window closes, then lets the model release what it holds.
  void RunMainWindow() override;
  // A message box when there is a display, standard error always.
  void ShowException(const std::string& message) override;

 private:
  QApplication& Qt();

  Platform& Platform_;
  std::string ProgramName_;
  std::vector<ListedDrive> Drives_;
  std::string Title_ = "Hibernest";
  int Argc_ = 1;
  char* Argv_[2] = {nullptr, nullptr};
  std::unique_ptr<QApplication> Qt_;
  int StopSignals_[2] = {-1, -1};  // the signal handler writes, the event loop reads
};

}  // namespace hibernest
