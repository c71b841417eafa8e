// hibernest.exe opens its window, keeps one instance and passes /UNINSTALL on as message 33182;
// proved with the built program started alone and beside the probe as the running instance.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/windows/WideText.h"
#include "platform/windows/WindowsInstanceRegistry.h"
#include "platform/windows/tests/ProbeProcess.h"

namespace hibernest {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct ProgramRun {
  std::string Output;
  std::uint32_t ExitCode = 0;
  std::chrono::steady_clock::duration Took{};
};

ProgramRun RunHibernest(const std::string& arguments,
                        const std::string& program = WindowsPathOf(HIBERNEST_PROGRAM)) {
  const auto start = std::chrono::steady_clock::now();
  WindowsChildProcesses children;
  std::vector<std::string> command{program};
  if (!arguments.empty()) command.push_back(arguments);
  ChildStart started = children.Start(command);
  ProgramRun run;
  if (!started.Child) return {started.Failure, 0xFFFFFFFF, {}};
  char buffer[256];
  while (const std::size_t got = started.Child->ReadOutput(buffer, sizeof buffer)) {
    run.Output.append(buffer, got);
  }
  run.ExitCode = started.Child->WaitForExit();
  run.Took = std::chrono::steady_clock::now() - start;
  return run;
}

// A started program of our own, ended by force should the test fail before it ends.
class RunningProgram {
 public:
  explicit RunningProgram(const std::string& program) {
    std::wstring command = L"\"" + WideFromUtf8(program) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &Process_)) {
      CloseHandle(Process_.hThread);
    }
  }
  ~RunningProgram() {
    if (Process_.hProcess == nullptr) return;
    if (WaitForSingleObject(Process_.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(Process_.hProcess, 99);
    }
    CloseHandle(Process_.hProcess);
  }
  bool Started() const { return Process_.hProcess != nullptr; }
  // The program's exit code once it has ended within `patience`, else nothing.
  std::optional<DWORD> Ended(std::chrono::milliseconds patience) const {
    DWORD code = 0;
    if (WaitForSingleObject(Process_.hProcess, static_cast<DWORD>(patience.count())) !=
            WAIT_OBJECT_0 ||
        !GetExitCodeProcess(Process_.hProcess, &code)) {
      return std::nullopt;
    }
    return code;
  }
  // The program's top-level window of `windowClass`, once it is there (and shown, when `shown`).
  HWND WaitForWindow(const wchar_t* windowClass, bool shown = false) const {
    for (int tries = 0; tries < 600; ++tries) {
      struct Search {
        DWORD Process;
        const wchar_t* Class;
        HWND Found = nullptr;
      } search{Process_.dwProcessId, windowClass};
      EnumWindows(
          [](HWND window, LPARAM data) {
            auto& wanted = *reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            if (owner == wanted.Process && std::wstring(name) == wanted.Class) {
              wanted.Found = window;
              return FALSE;
            }
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&search));
      if (search.Found != nullptr && (!shown || IsWindowVisible(search.Found))) {
        return search.Found;
      }
      Sleep(100);
    }
    return nullptr;
  }

 private:
  PROCESS_INFORMATION Process_{};
};

std::string TextOf(HWND window) {
  wchar_t text[128] = {};
  GetWindowTextW(window, text, 128);
  return Utf8FromWide(text);
}

TEST(WindowsProgram, AloneItOpensItsWindowWhichAnUninstallStartLeavesOpen) {
  // A copy of its own name: its instance is not the one the other test runs.
  const fs::path copy = fs::temp_directory_path() /
                        ("hibernest-alone-" + std::to_string(GetCurrentProcessId()) + ".exe");
  fs::copy_file(WindowsPathOf(HIBERNEST_PROGRAM), copy, fs::copy_options::overwrite_existing);
  {
    RunningProgram instance(copy.string());
    ASSERT_TRUE(instance.Started());
    HWND form = instance.WaitForWindow(L"HibernestForm", true);
    ASSERT_NE(form, nullptr) << "no main window within a minute";
    EXPECT_EQ(TextOf(form), "Vantor - Intel Rapid Start");
    RECT client{};
    GetClientRect(form, &client);
    EXPECT_EQ(client.right, 700);
    EXPECT_EQ(client.bottom, 349);
    HWND application = instance.WaitForWindow(L"TApplication");
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(TextOf(application), "Hibernest");
    EXPECT_FALSE(IsWindowVisible(application));

    // The uninstall start finds the application window, posts 33182 and waits;
    // the message asks nothing of the running instance, which goes on.
    const ProgramRun uninstall = RunHibernest("/UNINSTALL", copy.string());
    EXPECT_EQ(uninstall.ExitCode, 0u);
    EXPECT_GE(uninstall.Took, 4500ms);
    EXPECT_TRUE(IsWindow(form));
    EXPECT_FALSE(instance.Ended(0ms).has_value());

    // Closing the main window ends the program.
    PostMessageW(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(instance.Ended(30s), std::optional<DWORD>(0));
  }
  fs::remove(copy);
}

TEST(WindowsProgram, ASecondStartEndsAndUninstallSignalsTheRunningInstance) {
  ProbeProcess instance({"instance", "hibernest.exe", "Hibernest"});
  ASSERT_TRUE(instance.Started()) << instance.Failure();
  ASSERT_EQ(instance.ReadLine(), "ready");

  const ProgramRun second = RunHibernest("");
  EXPECT_EQ(second.ExitCode, 0u);
  EXPECT_EQ(second.Output, "");

  const ProgramRun uninstall = RunHibernest("/Uninstall");
  EXPECT_EQ(uninstall.ExitCode, 0u);
  EXPECT_GE(uninstall.Took, 4500ms);      // it waits for the instance to go
  EXPECT_EQ(instance.WaitForExit(), 0u);  // 33182 arrived, both parameters 0
}

}  // namespace
}  // namespace hibernest
