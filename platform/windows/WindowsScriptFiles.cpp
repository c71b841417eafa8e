/*
 * Writes a script into a folder that passes the checks here, and works out which programs run it.
 * PrivateFolder answers with an empty string when it refuses a folder, while WriteScript reports
 * trouble as text and returns a default ScriptWrite once the content is written. WriteScript tests
 * the folder again itself, so it does not rely on PrivateFolder having been called.
 */
#include "platform/windows/WindowsScriptFiles.h"

#include <windows.h>

#include <algorithm>

#include "exec/CommandLine.h"
#include "platform/InterpreterExitStatus.h"
#include "platform/windows/FileOwner.h"
#include "platform/windows/SystemFolder.h"
#include "platform/windows/UniqueHandle.h"
#include "platform/windows/WideText.h"

namespace hibernest {
namespace {

// An empty folder stays empty: a lone backslash would mean the root of the current drive.
std::string WithDelimiter(std::string folder) {
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder;
}

bool IsRealFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(WideFromUtf8(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Must run straight after the failing call, before another system call replaces the last error.
std::string Failure(const std::string& what) { return what + ": " + SystemMessage(GetLastError()); }

}  // namespace

std::string WindowsScriptFiles::PrivateFolder(const std::string& tempDir) {
  const std::string folder = WithDelimiter(tempDir);
  return IsRealFolder(folder) ? folder : std::string();
}

ScriptWrite WindowsScriptFiles::WriteScript(const std::string& path, std::string_view content) {
  const auto delimiter = path.find_last_of("\\/");
  if (delimiter == std::string::npos || delimiter + 1 == path.size()) {
    return {"no file name: " + path};
  }
  if (!IsRealFolder(path.substr(0, delimiter + 1))) {
    return {"not a real folder: " + path.substr(0, delimiter + 1)};
  }
  // No sharing while it is checked and written; a reparse point is opened as itself.
  const UniqueHandle file(
      CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE | READ_CONTROL, 0, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.Valid()) return {Failure("cannot open " + path)};
  BY_HANDLE_FILE_INFORMATION info;
  // These questions go to the open handle, not the path, so the answers are about the very file
  // that gets written. With a second hard link, the write would also change what another name
  // shows.
  if (GetFileType(file.Get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.Get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
      info.nNumberOfLinks != 1 || !OwnedByThisUser(file.Get())) {
    return {"not a plain file of this user with one name: " + path};
  }
  // OPEN_ALWAYS keeps an existing file's content, so nothing is lost before the checks pass. A new
  // handle's position is 0, so this cuts the file to zero bytes.
  if (!SetEndOfFile(file.Get())) return {Failure("cannot empty " + path)};
  while (!content.empty()) {
    DWORD written = 0;
    // The 1 MiB limit keeps the size within a DWORD: 2.5 MiB goes out as 1, 1 and 0.5.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 20));
    if (!WriteFile(file.Get(), content.data(), chunk, &written, nullptr)) {
      return {Failure("cannot write " + path)};
    }
    content.remove_prefix(written);
  }
  return {};
}

std::string DiskPartPath(const std::string& systemFolder, const std::string& windowsFolder,
                         bool underWow64, InterpreterStart how) {
  // Without the folder a bare name would be looked for in the current folder
  // and along PATH: nothing is started then.
  if (underWow64 && how == InterpreterStart::Direct) {
    return windowsFolder.empty() ? "" : windowsFolder + "Sysnative\\diskpart.exe";
  }
  return systemFolder.empty() ? "" : systemFolder + "diskpart.exe";
}

InterpreterProgram WindowsScriptFiles::Interpreter(const std::string& /*programFolder*/,
                                                   InterpreterStart how) {
  BOOL wow64 = FALSE;
  // If the question fails, the process counts as not under WOW64 and the system folder is used.
  if (!IsWow64Process(GetCurrentProcess(), &wow64)) wow64 = FALSE;
  // diskpart marks no error lines of its own: its error text is the end of its output.
  return {DiskPartPath(SystemFolder(), WindowsFolder(), wow64 != FALSE, how), false,
          kWindowsDiskPartDeviceInUse, ""};
}

std::string WindowsScriptFiles::LauncherPath(const std::string& programFolder) {
  return WithDelimiter(programFolder) + "nativecmd.exe";
}

std::optional<std::string> WindowsScriptFiles::ProcessorCommand(
    const std::vector<std::string>& words) {
  return CommandProcessorCommand(words);
}

}  // namespace hibernest
