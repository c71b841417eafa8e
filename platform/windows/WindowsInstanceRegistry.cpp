/*
 * Uses a named mutex as the mark of a running instance and a posted window message to reach it.
 */
#include "platform/windows/WindowsInstanceRegistry.h"

#include <windows.h>

#include <utility>

#include "platform/windows/WideText.h"

namespace hibernest {

WindowsInstanceRegistry::WindowsInstanceRegistry(std::string applicationTitle)
    : ApplicationTitle_(std::move(applicationTitle)) {}

bool WindowsInstanceRegistry::IsHeld(const std::string& name) {
  // Opening never creates the mutex, and the handle closes on return, so asking does not claim the
  // name.
  const UniqueHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, WideFromUtf8(name).c_str()));
  return mutex.Valid();
}

bool WindowsInstanceRegistry::Hold(const std::string& name) {
  UniqueHandle mutex(CreateMutexW(nullptr, FALSE, WideFromUtf8(name).c_str()));
  // A name already taken still yields a valid handle; only the error code tells, and the local
  // handle closes on return.
  if (!mutex.Valid() || GetLastError() == ERROR_ALREADY_EXISTS) return false;
  Mutex_ = std::move(mutex);
  return true;
}

bool WindowsInstanceRegistry::PostSignal(const std::string&, unsigned message) {
  HWND window = FindWindowW(L"TApplication", WideFromUtf8(ApplicationTitle_).c_str());
  return window != nullptr && PostMessageW(window, message, 0, 0) != 0;
}

}  // namespace hibernest
