#include "platform/linux/LinuxChildProcesses.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace hibernest {

struct LinuxChildProcesses::Tally {
  std::mutex Lock;
  std::condition_variable Changed;
  std::size_t Running = 0;

  void Add() {
    std::lock_guard lock(Lock);
    ++Running;
  }
  void Remove() {
    {
      std::lock_guard lock(Lock);
      --Running;
    }
    Changed.notify_all();
  }
};

namespace {

class LinuxChildProcess final : public ChildProcess {
 public:
  LinuxChildProcess(pid_t pid, int output, std::shared_ptr<LinuxChildProcesses::Tally> tally)
      : Pid_(pid), Output_(output), Tally_(std::move(tally)) {
    // Without process descriptors (older kernels) the output's end marks the child's end.
    PidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  }

  ~LinuxChildProcess() override {
    CloseOutput();
    WaitForExit();
    if (PidFd_ >= 0) ::close(PidFd_);
  }

  std::size_t ReadOutput(char* buffer, std::size_t capacity) override {
    while (Output_ >= 0) {
      if (!Ended_) {
        pollfd watched[2] = {{Output_, POLLIN, 0}, {PidFd_, POLLIN, 0}};
        if (::poll(watched, PidFd_ >= 0 ? 2 : 1, -1) < 0) {
          if (errno == EINTR) continue;
          break;
        }
        // The pipe comes first. Once the child has ended, what is left in the pipe is
        // still read, without waiting: a program it left behind may hold the pipe open.
        if (watched[0].revents == 0) {
          Ended_ = true;
          ::fcntl(Output_, F_SETFL, ::fcntl(Output_, F_GETFL) | O_NONBLOCK);
          continue;
        }
      }
      const ssize_t got = ::read(Output_, buffer, capacity);
      if (got > 0) return static_cast<std::size_t>(got);
      if (got < 0 && errno == EINTR) continue;
      break;  // the end of the output, or (after the child's end) the pipe drained
    }
    CloseOutput();
    return 0;
  }

  std::uint32_t WaitForExit() override {
    if (Reaped_) return ExitCode_;
    int status = 0;
    pid_t waited;
    do {
      waited = ::waitpid(Pid_, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != Pid_) {
      ExitCode_ = 0xFFFFFFFF;
    } else if (WIFEXITED(status)) {
      ExitCode_ = static_cast<std::uint32_t>(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
      ExitCode_ = 128u + static_cast<std::uint32_t>(WTERMSIG(status));
    } else {
      ExitCode_ = 0xFFFFFFFF;
    }
    Reaped_ = true;
    Tally_->Remove();
    return ExitCode_;
  }

 private:
  void CloseOutput() {
    if (Output_ >= 0) ::close(Output_);
    Output_ = -1;
  }

  pid_t Pid_;
  int Output_;
  int PidFd_ = -1;
  bool Ended_ = false;
  bool Reaped_ = false;
  std::uint32_t ExitCode_ = 0xFFFFFFFF;
  std::shared_ptr<LinuxChildProcesses::Tally> Tally_;
};

std::string Describe(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

}  // namespace

LinuxChildProcesses::LinuxChildProcesses() : Tally_(std::make_shared<Tally>()) {}

ChildStart LinuxChildProcesses::Start(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return {nullptr, "no program named"};
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return {nullptr, Describe("cannot make a pipe", errno)};
  // A pipe of 1 MiB, the most an ordinary process may ask for: a child with much
  // to say waits less often, and its output comes in fewer, larger pieces. A
  // refusal leaves the pipe as it is.
  ::fcntl(pipe[0], F_SETPIPE_SZ, 1 << 20);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int failed = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(pipe[1]);
  if (failed != 0) {
    ::close(pipe[0]);
    return {nullptr, Describe(("cannot start " + arguments[0]).c_str(), failed)};
  }
  Tally_->Add();
  return {std::make_unique<LinuxChildProcess>(pid, pipe[0], Tally_), {}};
}

void LinuxChildProcesses::WaitForAllEnded() {
  std::unique_lock lock(Tally_->Lock);
  Tally_->Changed.wait(lock, [&] { return Tally_->Running == 0; });
}

std::size_t LinuxChildProcesses::Running() const {
  std::lock_guard lock(Tally_->Lock);
  return Tally_->Running;
}

}  // namespace hibernest
