/*
 * Asks systemd-logind on the system bus whether this process may restart the machine, and requests
 * the restart, by running busctl once per call and judging it by exit status and printed text.
 * AcquireRebootRight and RequestReboot both go through CallLogind, which starts the tool, gathers
 * its output until end of file or the deadline, and reaps it. AcquireRebootRight has to run before
 * RequestReboot, because it records whether logind wants authentication and an immediate restart
 * passes that on.
 */
#include "platform/linux/LinuxPowerControl.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

extern char** environ;

namespace hibernest {
namespace {

constexpr const char* kImageFiles = "the drives are image files: the host is not asked";

// When neither path can be run the first is returned anyway, so the failure shows up at the spawn,
// with that path in its message.
std::string DefaultBusctl() {
  for (const char* path : {"/usr/bin/busctl", "/bin/busctl"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "/usr/bin/busctl";
}

std::string Trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

LinuxPowerControl::LinuxPowerControl(Drives drives, std::string busctl,
                                     std::chrono::milliseconds answerLimit)
    : Drives_(drives),
      Busctl_(busctl.empty() ? DefaultBusctl() : std::move(busctl)),
      AnswerLimit_(answerLimit) {}

LinuxPowerControl::CallResult LinuxPowerControl::CallLogind(
    const std::string& method, const std::vector<std::string>& arguments) {
  // "--" ends the options, so no argument can be taken for one.
  std::vector<std::string> words{Busctl_,
                                 "--system",
                                 "--",
                                 "call",
                                 "org.freedesktop.login1",
                                 "/org/freedesktop/login1",
                                 "org.freedesktop.login1.Manager",
                                 method};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of `words`, so `words` must not change from here until the spawn
  // has returned.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  // Close-on-exec drops both original ends in the child; the copies made by dup2 on standard
  // output and error lose that flag and stay open.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    return {false, "cannot make a pipe: " + std::generic_category().message(errno)};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With /dev/null as input the tool cannot wait for something typed at a terminal.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  // A group of its own, so that a tool which hangs can be stopped with all it started.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child's own pid its group id, which is what the kill of -pid below relies
  // on.
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  // posix_spawn returns its error number instead of setting errno.
  const int spawnError = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawnError != 0) {
    ::close(pipeFds[0]);
    return {false, "cannot start " + Busctl_ + ": " + std::generic_category().message(spawnError)};
  }

  std::string output;
  bool answered = true;
  // One deadline covers the whole answer, so output that trickles in does not extend the wait; the
  // steady clock keeps changes of the system time out of it.
  const auto deadline = std::chrono::steady_clock::now() + AnswerLimit_;
  char buffer[4096];
  // The loop normally ends at end of file, which comes only when the last write end is closed. The
  // parent's own copy is already closed above; left open, it would make every call run into the
  // deadline.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{pipeFds[0], POLLIN, 0};
    // A negative timeout would make poll wait for ever, so a deadline already passed counts as no
    // answer without polling.
    const int polled = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) {
      answered = false;
      ::kill(-pid, SIGKILL);
      break;
    }
    const ssize_t got = ::read(pipeFds[0], buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipeFds[0]);
  int status = 0;
  // The child is reaped after a timeout too, so that no zombie stays behind.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!answered) {
    return {false,
            "no answer from systemd-logind within " + std::to_string(AnswerLimit_.count()) + " ms"};
  }
  // A tool ended by a signal counts as failed, whatever it printed; on failure the output carries
  // its error text.
  const bool succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return {succeeded, Trimmed(std::move(output))};
}

PowerAnswer LinuxPowerControl::AcquireRebootRight() {
  if (Drives_ == Drives::ImageFiles) return {false, kImageFiles};
  const CallResult call = CallLogind("CanReboot", {});
  if (!call.Succeeded) return {false, "systemd-logind cannot be asked: " + call.Output};
  // The reply is printed as: s "yes"
  const auto open = call.Output.find('"');
  const auto close = call.Output.rfind('"');
  // For s "yes" the quotes stand at 2 and 6, so three characters from 3 are taken: yes. Without
  // two quotes the whole output is the answer.
  const std::string answer = (open != std::string::npos && close > open)
                                 ? call.Output.substr(open + 1, close - open - 1)
                                 : call.Output;
  Interactive_ = answer == "challenge";
  // "challenge" means logind would allow it once the user authenticates, so it counts as granted;
  // any other answer does not.
  const bool granted = answer == "yes" || answer == "challenge";
  return {granted, "systemd-logind CanReboot: " + answer};
}

void LinuxPowerControl::ReleaseRebootRight() {
  // logind hands out no lasting right: nothing to give back.
}

PowerAnswer LinuxPowerControl::RequestReboot(const std::string& message,
                                             std::uint32_t delaySeconds) {
  if (Drives_ == Drives::ImageFiles) return {false, kImageFiles};
  std::string notes;
  if (!message.empty()) {
    const CallResult wall = CallLogind("SetWallMessage", {"sb", message, "true"});
    // A message that cannot be set does not stop the restart; the reason is only added to the
    // answer.
    if (!wall.Succeeded) notes = " (message not set: " + wall.Output + ")";
  }
  CallResult call;
  if (delaySeconds == 0) {
    call = CallLogind("Reboot", {"b", Interactive_ ? "true" : "false"});
  } else {
    // ScheduleShutdown takes a point in wall-clock time, in microseconds since 1970, not a delay:
    // 30 seconds asked for at second 1000 gives 1030000000.
    const auto when = std::chrono::system_clock::now() + std::chrono::seconds(delaySeconds);
    const auto usec =
        std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
    call = CallLogind("ScheduleShutdown", {"st", "reboot", std::to_string(usec)});
  }
  if (!call.Succeeded) return {false, "systemd-logind: " + call.Output + notes};
  return {true, "systemd-logind accepted the restart" + notes};
}

}  // namespace hibernest
