#include "platform/windows/WindowsProcessEnvironment.h"

#include <windows.h>

#include <string>

#include "platform/windows/WideText.h"

namespace hibernest {

std::string WindowsProcessEnvironment::ModulePath() {
  // Long paths do not fit MAX_PATH: grow until the name is not cut off.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return Utf8FromWide(path);
    }
    path.resize(path.size() * 2);
  }
}

std::string WindowsProcessEnvironment::CommandLine() { return Utf8FromWide(GetCommandLineW()); }

std::string WindowsProcessEnvironment::TempPath() {
  wchar_t path[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, path);
  if (length == 0 || length > MAX_PATH) return {};
  return Utf8FromWide(std::wstring_view(path, length));  // ends in a backslash
}

}  // namespace hibernest
