/*
 * Reads environment variables, tests paths and runs a program to its end, converting between UTF-8
 * and the system's wide strings. RunAndWait joins the arguments into one command line and starts
 * the process, then waits for it, or has OutcomeOf sort the start error into a launch outcome. No
 * state is kept between calls.
 */
#include "platform/windows/WindowsLaunchEnvironment.h"

#include <windows.h>

#include <string>

#include "platform/windows/SystemFolder.h"
#include "platform/windows/UniqueHandle.h"
#include "platform/windows/WideText.h"

namespace hibernest {
namespace {

std::string JoinedByBlanks(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    // An empty argument adds no blank at the start but does later: "a", "", "b" gives two blanks
    // between a and b.
    if (!line.empty()) line += ' ';
    line += argument;
  }
  return line;
}

LaunchOutcome OutcomeOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return LaunchOutcome::NotFound;
    case ERROR_ACCESS_DENIED:
      return LaunchOutcome::AccessDenied;
    default:
      return LaunchOutcome::Failed;
  }
}

}  // namespace

std::optional<std::string> WindowsLaunchEnvironment::Variable(const std::string& name) {
  const std::wstring wideName = WideFromUtf8(name);
  // Clears an ERROR_ENVVAR_NOT_FOUND left by an earlier call, which would make a zero size look
  // like a missing variable.
  SetLastError(ERROR_SUCCESS);
  const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  // The size asked for first counts the terminating null, this length does not: for "abc" 4, then
  // 3, so the null is cut off.
  value.resize(length);
  return Utf8FromWide(value);
}

bool WindowsLaunchEnvironment::FileExists(const std::string& path) {
  return GetFileAttributesW(WideFromUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

LaunchOutcome WindowsLaunchEnvironment::RunAndWait(const std::string& program,
                                                   const std::vector<std::string>& arguments,
                                                   bool searchPath) {
  const std::string file = searchPath ? SystemFolder() + program : program;
  std::wstring commandLine = WideFromUtf8(JoinedByBlanks(arguments));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Handles are inherited: the command processor writes to nativecmd's own
  // standard output and error, which are Hibernest's pipe.
  if (!CreateProcessW(WideFromUtf8(file).c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                      nullptr, nullptr, &startup, &process)) {
    return OutcomeOf(GetLastError());
  }
  const UniqueHandle processHandle(process.hProcess);
  const UniqueHandle threadHandle(process.hThread);
  // The exit code is not read: Ran says that the program was started, not that it succeeded.
  WaitForSingleObject(process.hProcess, INFINITE);
  return LaunchOutcome::Ran;
}

}  // namespace hibernest
