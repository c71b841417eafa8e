/*
 * Writes scripts into a folder closed to other users and finds the programs that run them.
 * PrivateFolder picks or makes the folder, and WriteScript checks the folder and the file again
 * through open descriptors before it changes a byte, so it also refuses paths that did not come
 * from PrivateFolder. Interpreter looks its program up through FindProgram. Failures come back as
 * text or empty results, and nothing is kept between calls.
 */
#include "platform/linux/LinuxScriptFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "exec/CommandLine.h"
#include "platform/InterpreterExitStatus.h"
#include "platform/linux/Descriptor.h"

namespace hibernest {
namespace {

bool IsPrivate(const struct stat& info) {
  // The mask 077 covers all rights of group and others: 0700 passes, 0750 does not.
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

bool IsPrivateFolder(const std::string& path) {
  // lstat looks at the name itself, so a link to a private folder is not taken for one.
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && IsPrivate(info);
}

std::string WithDelimiter(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string Failure(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

bool IsProgram(const std::string& path) {
  // stat follows links, so a link to a program counts; the test for a regular file keeps out
  // folders, whose execute bit only means they may be entered.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string LinuxScriptFiles::PrivateFolder(const std::string& tempDir) {
  const std::string stem = WithDelimiter(tempDir) + "hibernest-" + std::to_string(::geteuid());
  // A failed mkdir is not reported here: the folder may be left from an earlier run, and the check
  // below decides whether it can be used.
  if (::mkdir(stem.c_str(), 0700) == 0) ::chmod(stem.c_str(), 0700);  // ours: no umask trims it
  if (IsPrivateFolder(stem)) return stem + "/";
  // The name is taken by something that is not ours alone: a folder of a new name.
  std::string unique = stem + "-XXXXXX";
  // mkdtemp replaces the X's in place and makes the folder with mode 0700; an empty result means
  // there is no folder to use.
  if (::mkdtemp(unique.data()) == nullptr) return {};
  return unique + "/";
}

ScriptWrite LinuxScriptFiles::WriteScript(const std::string& path, std::string_view content) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return {"no file name: " + path};
  const std::string folder = path.substr(0, slash + 1);
  const std::string name = path.substr(slash + 1);

  // The check and the openat below both use this descriptor, so the folder checked is the one
  // written in, even if the path is renamed in between.
  Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (directory.Get() < 0) return {Failure("cannot open " + folder, errno)};
  struct stat info {};
  if (::fstat(directory.Get(), &info) != 0 || !IsPrivate(info)) {
    return {"not a private folder: " + folder};
  }
  // O_NONBLOCK: opening a named pipe must not hang; a plain file ignores it.
  Descriptor file(::openat(directory.Get(), name.c_str(),
                           O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC,
                           0600));
  if (file.Get() < 0) return {Failure("cannot open " + path, errno)};
  // A second hard link would mean that writing here also changes the file under its other name.
  if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      info.st_nlink != 1) {
    return {"not a plain file of this user with one name: " + path};
  }
  // The file is emptied only now, after the checks; O_TRUNC at the open would already have wiped a
  // file that is then refused.
  if (::ftruncate(file.Get(), 0) != 0) return {Failure("cannot empty " + path, errno)};
  while (!content.empty()) {
    const ssize_t written = ::write(file.Get(), content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return {Failure("cannot write " + path, errno)};
    }
    // write may take only part of the content, so the loop goes on with the rest.
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  // Released first so that the result of close can be checked, as some file systems report a
  // failed write only there.
  const int fd = file.Release();
  if (::close(fd) != 0) return {Failure("cannot write " + path, errno)};
  return {};
}

InterpreterProgram LinuxScriptFiles::Interpreter(const std::string& programFolder,
                                                 InterpreterStart /*how*/) {
  constexpr const char* kInterpreter = "hibernest-diskpart";
  // When the program is not found the bare name is returned, so the caller still gets a name to
  // try and to report.
  return {FindProgram(kInterpreter, programFolder).value_or(kInterpreter), true, InterpreterInUse,
          std::string(kInterpreter) + ": "};
}

std::string LinuxScriptFiles::LauncherPath(const std::string& programFolder) {
  return WithDelimiter(programFolder) + "nativecmd";
}

std::optional<std::string> LinuxScriptFiles::ProcessorCommand(
    const std::vector<std::string>& words) {
  return ShellCommand(words);
}

std::optional<std::string> LinuxScriptFiles::FindProgram(const std::string& name,
                                                         const std::string& programFolder) {
  if (!programFolder.empty() && IsProgram(WithDelimiter(programFolder) + name)) {
    return WithDelimiter(programFolder) + name;
  }
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  const std::string folders = path;
  std::size_t begin = 0;
  while (begin <= folders.size()) {
    // For "/usr/bin:/bin" the parts are 0 to 8 and 9 to 13; `begin` then becomes 14, past the size
    // of 13, and the loop ends.
    const auto end = std::min(folders.find(':', begin), folders.size());
    const std::string folder = folders.substr(begin, end - begin);
    // Empty and relative entries of PATH depend on the current folder, so they are skipped.
    if (!folder.empty() && folder.front() == '/' && IsProgram(WithDelimiter(folder) + name)) {
      return WithDelimiter(folder) + name;
    }
    begin = end + 1;
  }
  return std::nullopt;
}

}  // namespace hibernest
