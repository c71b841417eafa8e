// Time from process start to the first whole frame of Hibernest's Win32 window
// under Wine, beside a bare Win32 window of the same size started the same way
// in the same run: hibernest.exe itself (Wine answers no drive requests, so it
// shows no drive), and the same program over 8 made-up drives (the test
// programs' file of drives). Each reports its first frame by setting a named
// event, then closes; the runs alternate, so the machine's noise falls on all.
//
//   WINEPREFIX=build/windows-x86_64/wineprefix scripts/lib/wine-run
//     build/windows-x86_64/bench/windows_window_bench.exe [RUNS [PROGRAM...]]   (one line)
//
// Further programs (Windows paths) are measured beside the others, in the same
// alternation: another build of Hibernest, to compare a change side by side.
//
// Target, as on Linux: Hibernest's time at most 1.5 times the bare window's
// ("ratio").
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/windows/WideText.h"
#include "platform/windows/tests/TestDrives.h"
#include "platform/windows/tests/WineTestPaths.h"
#include "view/win32/FirstFrameEvent.h"

namespace {

using namespace hibernest;
namespace fs = std::filesystem;

constexpr DWORD kPatienceMs = 60000;

struct Launch {
  double Ms = 0;
  bool Ok = false;
};

double Now() {
  LARGE_INTEGER ticks, frequency;
  QueryPerformanceCounter(&ticks);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(ticks.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Starts `program`, waits for its first frame and for its end.
Launch Run(const std::string& program) {
  Launch launch;
  const std::wstring eventName = L"HibernestFirstFrame-" + std::to_wstring(GetCurrentProcessId());
  HANDLE frame = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
  if (frame == nullptr) return launch;
  SetEnvironmentVariableW(kFirstFrameEventVariable, eventName.c_str());
  std::wstring commandLine = L"\"" + WideFromUtf8(program) + L"\"";
  // What the program writes (its memory report) goes nowhere, not into the figures.
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE nowhere =
      CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, 0, &inherited, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nowhere;
  PROCESS_INFORMATION process{};
  const double start = Now();
  const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  CloseHandle(nowhere);
  if (!started) {
    CloseHandle(frame);
    return launch;
  }
  const HANDLE either[] = {frame, process.hProcess};
  const DWORD first = WaitForMultipleObjects(2, either, FALSE, kPatienceMs);
  launch.Ms = Now() - start;
  if (first != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 99);
  WaitForSingleObject(process.hProcess, kPatienceMs);
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  launch.Ok = first == WAIT_OBJECT_0 && exitCode == 0;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(frame);
  return launch;
}

// 8 fixed drives, 4 of them with two partitions and 4 with three, in a file of a scratch folder.
std::string WriteDrives(const fs::path& folder) {
  std::vector<TestDrive> drives;
  for (int i = 0; i < 8; ++i) {
    std::vector<PartitionEntry> entries = {GptEntry(1, 1, 512, kBasicData),
                                           GptEntry(2, 513, 200 * 1024, kBasicData)};
    if (i >= 4) entries.push_back(GptEntry(3, 513 + 200 * 1024, 8192, kRapidStart));
    drives.push_back(GptDrive(500 * 1024, std::move(entries)));
  }
  const std::string file = (folder / "drives.txt").string();
  return WriteTestDrives(file, drives) ? file : std::string();
}

struct Series {
  std::string Name;
  std::string Program;
  double TotalMs = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const fs::path folder = fs::temp_directory_path() /
                          ("hibernest-window-bench-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(folder);
  const std::string drives = WriteDrives(folder);
  if (drives.empty()) {
    std::fprintf(stderr, "could not write the made-up drives\n");
    return 1;
  }
  SetEnvironmentVariableW(WideFromUtf8(kTestDrivesVariable).c_str(), WideFromUtf8(drives).c_str());

  std::vector<Series> series = {
      {"bare", WindowsPathOf(BARE_WINDOW_PROGRAM)},
      {"hibernest", WindowsPathOf(HIBERNEST_PROGRAM)},
      {"hibernest_8_drives", WindowsPathOf(HIBERNEST_TEST_DRIVES_PROGRAM)}};
  for (int i = 2; i < argc; ++i) series.push_back({fs::path(argv[i]).filename().string(), argv[i]});
  int status = 0;
  for (int run = 0; run < runs && status == 0; ++run) {
    for (Series& one : series) {
      const Launch launch = Run(one.Program);
      if (!launch.Ok) {
        std::fprintf(stderr, "%s did not show its window\n", one.Name.c_str());
        status = 1;
        break;
      }
      one.TotalMs += launch.Ms;
    }
  }
  fs::remove_all(folder);
  if (status != 0) return status;

  const double bareMs = series[0].TotalMs / runs;
  std::printf("Win32 window start-up under Wine, %d runs of each, alternating\n", runs);
  std::printf("%-34s %10s %8s\n", "program", "first_ms", "ratio");
  for (const Series& one : series) {
    const double ms = one.TotalMs / runs;
    std::printf("%-34s %10.1f %8.2f\n", one.Name.c_str(), ms, ms / bareMs);
  }
  return 0;
}
