#include "platform/windows/WindowsConsole.h"

#include <windows.h>

#include <string>

#include "platform/windows/WideText.h"

namespace hibernest {

namespace {

// The screen buffer of the process's console, even when standard output goes elsewhere.
HANDLE OpenScreenBuffer() {
  return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

bool WindowsConsole::Open() {
  if (Output_.Valid()) return true;
  Allocated_ = AllocConsole() != 0;
  Output_.Reset(OpenScreenBuffer());
  if (!Output_.Valid() && !Allocated_) {
    // Attached to something that has no screen buffer (a start from a pipe
    // under Wine): a console window of the program's own instead.
    FreeConsole();
    Allocated_ = AllocConsole() != 0;
    Output_.Reset(OpenScreenBuffer());
  }
  return Output_.Valid();
}

void WindowsConsole::Close() {
  if (!Output_.Valid()) return;
  Output_.Reset();
  if (Allocated_) FreeConsole();
  Allocated_ = false;
}

void WindowsConsole::WriteText(std::string_view text) {
  if (!Output_.Valid() || text.empty()) return;
  const std::wstring wide = WideFromUtf8(text);
  DWORD written = 0;
  WriteConsoleW(Output_.Get(), wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

std::optional<std::uint16_t> WindowsConsole::TextAttribute() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!Output_.Valid() || !GetConsoleScreenBufferInfo(Output_.Get(), &info)) return std::nullopt;
  return static_cast<std::uint16_t>(info.wAttributes);
}

void WindowsConsole::SetTextAttribute(std::uint16_t attribute) {
  if (Output_.Valid()) SetConsoleTextAttribute(Output_.Get(), attribute);
}

}  // namespace hibernest
