// A stand-in for Windows' diskpart.exe in the Windows end-to-end tests, put in
// the test prefix's system folder: it keeps its command line and script, and
// carries out the script on the made-up drives of the file that
// HIBERNEST_TEST_DRIVES names. Beside that file:
//   NAME.diskpart.log  every run's "started as: ...", "command line: ..." and "script:"
//                      lines, appended; "started as" is the program file the system ran
//                      and whether it runs as a 32-bit or a 64-bit process, so a test
//                      sees which of the system folders a start reached;
//   NAME.answers       exit codes, one line per run, used up in order. 0x80042413
//                      carries the script out up to its "set id" and ends there, as
//                      diskpart does when the new partition's device is in use; any
//                      other code but 0 changes nothing and ends with diskpart's own kind of
//                      error text.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "exec/CommandLine.h"
#include "platform/InterpreterExitStatus.h"
#include "platform/windows/WideText.h"
#include "platform/windows/tests/DiskPartScript.h"
#include "platform/windows/tests/TestDrives.h"

namespace {

using namespace hibernest;

std::string ReadAll(const std::string& path) {
  std::ifstream in(std::filesystem::path(WideFromUtf8(path)), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first line of the answers file, which is taken away.
std::uint32_t NextAnswer(const std::string& file) {
  std::istringstream lines(ReadAll(file));
  std::string first, rest, line;
  std::getline(lines, first);
  while (std::getline(lines, line)) rest += line + "\n";
  if (first.empty()) return 0;
  std::ofstream(std::filesystem::path(WideFromUtf8(file)), std::ios::trunc) << rest;
  return static_cast<std::uint32_t>(std::stoul(first, nullptr, 0));
}

std::string ScriptPath(const std::vector<std::string>& arguments) {
  for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == "/S" || arguments[i] == "/s") return arguments[i + 1];
  }
  return "";
}

// What diskpart writes when a command fails: its banner, then the error in a paragraph of its own.
constexpr const char* kRefusal =
    "\nMicrosoft DiskPart version 10.0.19041.964\n\nCopyright (C) Microsoft Corporation.\n"
    "On computer: TEST\n\nDisk 0 is now the selected disk.\n\n"
    "DiskPart has encountered an error: The media is write protected.\n"
    "See the System Event Log for more information.\n\n";

// The script up to its first "set id" line.
std::string UpToSetId(const std::string& script) {
  const auto at = script.find("set id=");
  return at == std::string::npos ? script : script.substr(0, at);
}

// The program file the system started and the process's width: a 32-bit copy in the 32-bit
// system folder and a 64-bit one in the real system folder tell apart which one a start reached.
std::string StartedAs() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return Utf8FromWide(std::wstring(path, length < MAX_PATH ? length : 0)) +
         (sizeof(void*) == 8 ? " (64-bit)" : " (32-bit)");
}

}  // namespace

int main() {
  const std::string commandLine = Utf8FromWide(GetCommandLineW());
  const char* drivesFile = std::getenv(kTestDrivesVariable);
  if (drivesFile == nullptr) {
    std::puts("stand-in diskpart: no HIBERNEST_TEST_DRIVES");
    return 1;
  }
  const std::string script = ReadAll(ScriptPath(SplitCommandLine(commandLine)));
  std::ofstream(std::filesystem::path(WideFromUtf8(std::string(drivesFile) + ".diskpart.log")),
                std::ios::app)
      << "started as: " << StartedAs() << "\ncommand line: " << commandLine << "\nscript:\n"
      << script;
  const std::uint32_t answer = NextAnswer(std::string(drivesFile) + ".answers");
  if (answer != 0 && answer != kWindowsDiskPartDeviceInUse) {
    std::fputs(kRefusal, stdout);
    return static_cast<int>(answer);
  }
  auto drives = ReadTestDrives(drivesFile);
  if (!drives) {
    std::puts("stand-in diskpart: the drives file cannot be read");
    return 1;
  }
  const DiskPartRun run = RunDiskPartScript(*drives, answer == 0 ? script : UpToSetId(script));
  std::fputs(run.Output.c_str(), stdout);
  if (!WriteTestDrives(drivesFile, *drives)) return 1;
  return static_cast<int>(answer != 0 ? answer : run.Exit);
}
