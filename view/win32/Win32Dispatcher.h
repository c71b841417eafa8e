#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "exec/DispatchQueue.h"

namespace hibernest {

// The dispatcher of the Win32 window: a hand-over posts a private message to a
// message-only window of the user-interface thread, whose procedure then works
// the queue off, also while a message box runs its own loop. Make it on the
// user-interface thread.
class Win32Dispatcher final : public DispatchQueue {
 public:
  Win32Dispatcher();
  ~Win32Dispatcher() override;

  Win32Dispatcher(const Win32Dispatcher&) = delete;
  Win32Dispatcher& operator=(const Win32Dispatcher&) = delete;

  // Shows the message of an error that escaped a task; the tasks after it still run.
  std::function<void(const std::string&)> OnError;

 private:
  static LRESULT CALLBACK Receive(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // No error may unwind through the system's frames of a window procedure.
  void RunGuarded();

  HWND Window_ = nullptr;
};

}  // namespace hibernest
