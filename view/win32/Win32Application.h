#pragma once

#include <windows.h>

#include <string>

#include "platform/Application.h"
#include "platform/Platform.h"
#include "view/win32/GdiplusSession.h"

namespace hibernest {

// The application object on plain Win32: the hidden application window (class
// "TApplication", titled with the application's title, where a later start's
// uninstall message arrives), the main window with its message loop, and errors
// shown in a message box.
class Win32Application final : public Application {
 public:
  explicit Win32Application(Platform& platform);
  ~Win32Application() override;

  Win32Application(const Win32Application&) = delete;
  Win32Application& operator=(const Win32Application&) = delete;

  // Makes the application window under this title, or retitles it.
  void SetTitle(const std::string& title) override;
  // Constructs the main window's model, shows its window, runs the message
  // loop until the window closes, then lets the model release what it holds.
  void RunMainWindow() override;
  // A message box, and standard error.
  void ShowException(const std::string& message) override;

 private:
  Platform& Platform_;
  std::string Title_ = "Hibernest";
  HWND Window_ = nullptr;
  GdiplusSession Gdiplus_;
};

}  // namespace hibernest
