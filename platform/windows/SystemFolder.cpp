#include "platform/windows/SystemFolder.h"

#include <windows.h>

#include "platform/windows/WideText.h"

namespace hibernest {
namespace {

// The folder that `query` names, ending in a backslash; empty when it says nothing.
std::string FolderFrom(UINT(WINAPI* query)(LPWSTR, UINT)) {
  wchar_t folder[MAX_PATH];
  const UINT length = query(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return Utf8FromWide(std::wstring_view(folder, length)) + "\\";
}

}  // namespace

std::string SystemFolder() { return FolderFrom(GetSystemDirectoryW); }

std::string WindowsFolder() { return FolderFrom(GetSystemWindowsDirectoryW); }

}  // namespace hibernest
