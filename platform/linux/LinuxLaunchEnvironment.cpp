/*
 * Looks up variables and files for the running process, and starts programs with posix_spawn,
 * waiting for each one to end before returning.
 */
#include "platform/linux/LinuxLaunchEnvironment.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace hibernest {

std::optional<std::string> LinuxLaunchEnvironment::Variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool LinuxLaunchEnvironment::FileExists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

LaunchOutcome LinuxLaunchEnvironment::RunAndWait(const std::string& program,
                                                 const std::vector<std::string>& arguments,
                                                 bool searchPath) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  // posix_spawn needs a null pointer at the end of the list. The caller's first argument becomes
  // argv[0], since `program` only names what to start and is not added here.
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int failed =
      searchPath ? ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ)
                 : ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  switch (failed) {
    case 0:
      break;
    case ENOENT:
    case ENOTDIR:
      return LaunchOutcome::NotFound;
    case EACCES:
    case EPERM:
      return LaunchOutcome::AccessDenied;
    default:
      return LaunchOutcome::Failed;
  }
  // Ran says only that the program was started and waited for; its exit status is not passed on. A
  // wait cut short by a signal is repeated.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return LaunchOutcome::Ran;
}

}  // namespace hibernest
