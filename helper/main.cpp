// hibernest-helper: the privileged side of a Hibernest window that runs as the
// signed-in user. pkexec starts it as root; it serves the window's disk ports and
// the Rapid Start settings over its standard input and output until they close or
// the window is gone.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "disk/DriveOptions.h"
#include "helper/HelperServer.h"
#include "helper/WholeDisk.h"
#include "platform/linux/LinuxChangeRecord.h"
#include "platform/linux/LinuxChildProcesses.h"
#include "platform/linux/LinuxDiskDevices.h"
#include "platform/linux/LinuxFirmwareTables.h"
#include "platform/linux/LinuxRapidStartWakeup.h"
#include "platform/linux/LinuxScriptFiles.h"

namespace {

using namespace hibernest;

constexpr const char* kInterpreterName = "hibernest-diskpart";

// Answers go to standard output, whole frames at a time; once the window is
// gone they go nowhere (SIGPIPE is ignored), and a running interpreter still
// runs to its end.
class StandardOutputSink final : public FrameSink {
 public:
  void Send(const Frame& frame) override {
    const std::string bytes = EncodeFrame(frame);
    const std::lock_guard lock(Mutex_);
    for (std::size_t sent = 0; sent < bytes.size() && Open_;) {
      const ssize_t count = ::write(STDOUT_FILENO, bytes.data() + sent, bytes.size() - sent);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) Open_ = false;
      sent += count > 0 ? static_cast<std::size_t>(count) : 0;
    }
  }

 private:
  std::mutex Mutex_;
  bool Open_ = true;
};

std::string OwnFolder() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).parent_path().string();
}

// A program root may run: a regular executable file that only root can change.
bool IsTrustedProgram(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == 0 &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 && (info.st_mode & S_IXUSR) != 0;
}

// The interpreter beside the helper (a build tree), else where it is installed.
std::string FindInterpreter() {
  for (const std::string& folder : {OwnFolder(), std::string(HIBERNEST_INSTALLED_BINDIR)}) {
    const std::string path = folder + "/" + kInterpreterName;
    if (IsTrustedProgram(path)) return path;
  }
  return {};
}

// A folder of root's alone for the scripts, in the runtime folder where there is one.
std::string MakeScriptFolder() {
  const std::string parent = std::filesystem::is_directory("/run") ? "/run" : "/tmp";
  std::string folder = parent + "/hibernest-helper.XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) return {};
  return folder + "/";
}

// Serves requests until standard input closes, a frame cannot be read, the
// server ends the conversation, or the window that started the helper is gone.
void Serve(HelperServer& server, FrameSink& sink) {
  const pid_t window = ::getppid();
  FrameReader reader;
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&input, 1, 1000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return;
    // A window that died while something else kept the pipe open: no orphan stays.
    if (::getppid() != window) return;
    if (ready == 0) continue;
    const ssize_t count = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    reader.Append(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
    while (const std::optional<Frame> frame = reader.Next()) {
      if (!server.Handle(*frame)) return;
    }
    if (reader.Broken()) {
      sink.Send(Frame{FrameKind::Error, 0, WireWriter().Text(reader.Problem()).Take()});
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  ::umask(077);
  if (::geteuid() != 0) {
    std::fprintf(stderr,
                 "hibernest-helper: must run as root; Hibernest starts it through pkexec\n");
    return 1;
  }
  const DriveOptions options = DriveOptions::Parse(std::vector<std::string>(argv + 1, argv + argc));
  if (!options.Ok() || !options.Remaining.empty()) {
    std::fprintf(stderr, "hibernest-helper: takes only --disk and --removable-disk: %s\n",
                 options.Ok() ? options.Remaining.front().c_str() : options.Error.c_str());
    return 2;
  }
  HelperSetup setup;
  setup.DrivesNamed = !options.Drives.empty();
  for (const ListedDrive& named : options.Drives) {
    const WholeDisk disk = CheckWholeDisk(named.Path);
    if (!disk.Ok()) {
      std::fprintf(stderr, "hibernest-helper: %s\n", disk.Error.c_str());
      return 2;
    }
    setup.Drives.push_back({disk.Path, named.Removable});
  }
  if (!setup.DrivesNamed) setup.Drives = LinuxDiskDevices::DefaultDrives();
  setup.ScriptFolder = MakeScriptFolder();
  // What the interpreter is, as the in-process adapter says; where it is, as the helper trusts.
  setup.Interpreter = LinuxScriptFiles().Interpreter({}, InterpreterStart::Direct);
  setup.Interpreter.Path = FindInterpreter();

  LinuxDiskDevices disks(setup.Drives);
  LinuxFirmwareTables firmware;
  LinuxScriptFiles scripts;
  LinuxChildProcesses children;
  LinuxRapidStartWakeup wakeup;  // the system's own sysfs, never a tree the window names
  LinuxChangeRecord changes("/var/lib/hibernest");  // never a folder the window names
  StandardOutputSink sink;
  const std::string folder = setup.ScriptFolder;
  {
    HelperServer server({disks, firmware, scripts, children, wakeup, changes}, std::move(setup),
                        sink);
    Serve(server, sink);
  }  // waits for a running interpreter
  children.WaitForAllEnded();
  std::error_code ignored;
  if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  return 0;
}
