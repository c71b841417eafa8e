// nativecmd for Windows: hands its one argument to the command processor and ends with 0.
#include <windows.h>
// shellapi.h builds on windows.h.
#include <shellapi.h>

#include <string>
#include <vector>

#include "nativecmd/NativeCmd.h"
#include "platform/windows/WideText.h"
#include "platform/windows/WindowsLaunchEnvironment.h"

int main() {
  // The command line split by the system's own rules, in UTF-16 as it arrived.
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 0; words != nullptr && i < count; ++i) {
    arguments.push_back(hibernest::Utf8FromWide(words[i]));
  }
  LocalFree(words);
  hibernest::WindowsLaunchEnvironment system;
  return hibernest::RunNativeCmd(arguments, system);
}
