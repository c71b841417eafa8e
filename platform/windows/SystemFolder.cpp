#include "platform/windows/SystemFolder.h"

#include <windows.h>

#include "platform/windows/WideText.h"

namespace hibernest {

std::string SystemFolder() {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return Utf8FromWide(std::wstring_view(folder, length)) + "\\";
}

}  // namespace hibernest
