#include "view/win32/Win32Dispatcher.h"

#include <exception>

namespace hibernest {
namespace {

constexpr UINT kRunPending = WM_APP + 1;
constexpr const wchar_t* kReceiverClass = L"HibernestDispatcher";

void RegisterReceiverClass(WNDPROC procedure) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kReceiverClass;
  RegisterClassW(&windowClass);  // fails harmlessly when a dispatcher registered it before
}

}  // namespace

Win32Dispatcher::Win32Dispatcher()
    : DispatchQueue([this] { PostMessageW(Window_, kRunPending, 0, 0); }) {
  RegisterReceiverClass(&Win32Dispatcher::Receive);
  Window_ = CreateWindowExW(0, kReceiverClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(Window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

// Detached first, so no worker posts to a window that is gone.
Win32Dispatcher::~Win32Dispatcher() {
  Detach();
  DestroyWindow(Window_);
}

void Win32Dispatcher::RunGuarded() {
  std::string failure;
  try {
    RunPending();
    return;
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
  }
  // The tasks behind the failed one wait for a wake of their own.
  if (Queued() > 0) PostMessageW(Window_, kRunPending, 0, 0);
  if (OnError) OnError(failure);
}

LRESULT CALLBACK Win32Dispatcher::Receive(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunPending) {
    auto* self = reinterpret_cast<Win32Dispatcher*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr) self->RunGuarded();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace hibernest
