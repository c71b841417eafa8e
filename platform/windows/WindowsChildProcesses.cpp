#include "platform/windows/WindowsChildProcesses.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "platform/windows/SystemFolder.h"
#include "platform/windows/UniqueHandle.h"
#include "platform/windows/WideText.h"

namespace hibernest {
namespace {

constexpr DWORD kPipeBufferBytes = 4096;

std::string QuotedIfNeeded(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
    return argument;
  }
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count double before a quote, plain before anything else.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    quoted += c;
    backslashes = 0;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

// arguments[0] with a folder as it is; a bare name from the system folder.
std::string ProgramFile(const std::string& name) {
  if (name.find_first_of("\\/:") != std::string::npos) return name;
  return SystemFolder() + name;
}

// One pipe: the read end stays here (overlapped, so a read can wait beside the
// child's end), the write end goes to the child.
struct Pipe {
  UniqueHandle Read;
  UniqueHandle Write;
};

Pipe MakePipe() {
  static std::atomic<unsigned> serial{0};
  const std::wstring name = L"\\\\.\\pipe\\hibernest-" + std::to_wstring(GetCurrentProcessId()) +
                            L"-" + std::to_wstring(++serial);
  Pipe pipe;
  pipe.Read.Reset(CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, kPipeBufferBytes, 0, nullptr));
  if (!pipe.Read.Valid()) return pipe;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  pipe.Write.Reset(
      CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr));
  return pipe;
}

class WindowsChildProcess final : public ChildProcess {
 public:
  WindowsChildProcess(UniqueHandle process, UniqueHandle output)
      : Process_(std::move(process)), Output_(std::move(output)) {}

  std::size_t ReadOutput(char* buffer, std::size_t capacity) override {
    if (capacity == 0) return 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(capacity, kPipeBufferBytes));
    if (Ended_) return ReadWhatIsLeft(buffer, wanted);
    OVERLAPPED request{};
    const UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    request.hEvent = done.Get();
    DWORD bytes = 0;
    if (!ReadFile(Output_.Get(), buffer, wanted, &bytes, &request)) {
      if (GetLastError() != ERROR_IO_PENDING) return 0;  // the pipe is closed: all is read
      const HANDLE either[] = {done.Get(), Process_.Get()};
      if (WaitForMultipleObjects(2, either, FALSE, INFINITE) != WAIT_OBJECT_0) {
        // The child has ended: what this read got before it was called off still counts.
        CancelIoEx(Output_.Get(), &request);
        Ended_ = true;
      }
      GetOverlappedResult(Output_.Get(), &request, &bytes, TRUE);
      if (bytes == 0) return Ended_ ? ReadWhatIsLeft(buffer, wanted) : 0;
    }
    return bytes;
  }

  std::uint32_t WaitForExit() override {
    WaitForSingleObject(Process_.Get(), INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(Process_.Get(), &code)) return 0xFFFFFFFF;
    return code;
  }

 private:
  // After the child's end: only what is already in the pipe, without waiting
  // for a program the child left behind.
  std::size_t ReadWhatIsLeft(char* buffer, DWORD wanted) {
    DWORD available = 0;
    if (!PeekNamedPipe(Output_.Get(), nullptr, 0, nullptr, &available, nullptr) || available == 0) {
      return 0;
    }
    OVERLAPPED request{};
    const UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    request.hEvent = done.Get();
    DWORD bytes = 0;
    const DWORD take = std::min(wanted, available);
    if (!ReadFile(Output_.Get(), buffer, take, &bytes, &request) &&
        !GetOverlappedResult(Output_.Get(), &request, &bytes, TRUE)) {
      return 0;
    }
    return bytes;
  }

  UniqueHandle Process_;
  UniqueHandle Output_;
  bool Ended_ = false;
};

}  // namespace

std::string WindowsCommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    line += QuotedIfNeeded(argument);
  }
  return line;
}

ChildStart WindowsChildProcesses::Start(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return {nullptr, "no program to start"};
  Pipe pipe = MakePipe();
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  UniqueHandle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr));
  if (!pipe.Write.Valid() || !input.Valid()) return {nullptr, SystemMessage(GetLastError())};

  // Only the child's own three handles are inherited, not whatever else the
  // program holds open (another run's pipe, the instance mutex).
  HANDLE inherited[] = {pipe.Write.Get(), input.Get()};
  SIZE_T listBytes = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &listBytes);
  std::vector<char> listStore(listBytes);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listStore.data());
  InitializeProcThreadAttributeList(list, 1, 0, &listBytes);
  UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                            nullptr, nullptr);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  startup.StartupInfo.wShowWindow = SW_HIDE;
  startup.StartupInfo.hStdInput = input.Get();
  startup.StartupInfo.hStdOutput = pipe.Write.Get();
  startup.StartupInfo.hStdError = pipe.Write.Get();
  startup.lpAttributeList = list;

  const std::wstring program = WideFromUtf8(ProgramFile(arguments[0]));
  std::wstring commandLine = WideFromUtf8(WindowsCommandLine(arguments));
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                      nullptr, &startup.StartupInfo, &process);
  const DWORD error = GetLastError();
  DeleteProcThreadAttributeList(list);
  if (!started) return {nullptr, SystemMessage(error)};
  CloseHandle(process.hThread);
  // The child holds the write end now; ours would keep the pipe open forever.
  pipe.Write.Reset();
  return {
      std::make_unique<WindowsChildProcess>(UniqueHandle(process.hProcess), std::move(pipe.Read)),
      {}};
}

}  // namespace hibernest
