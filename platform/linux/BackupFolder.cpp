/*
 * Opens the backup folder as a descriptor that the caller has to close. OpenBackupFolder first
 * makes the missing levels, then goes through OpenExistingBackupFolder, so both ways in apply the
 * same checks.
 */
#include "platform/linux/BackupFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

namespace hibernest {

int OpenExistingBackupFolder(const std::string& path, std::string& error) {
  if (path.empty()) {
    error = "no backup folder is named";
    return -1;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = errno == ENOENT ? std::string()
                            : "cannot open the backup folder " + path + ": " +
                                  (errno == ELOOP ? std::string("it is a link")
                                                  : std::string(std::strerror(errno)));
    return -1;
  }
  struct stat info {};
  // Checks the open descriptor, not the path, so the folder judged is the one returned even if the
  // path is swapped meanwhile; 022 covers the write bits of group and others.
  if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 022) != 0) {
    ::close(fd);
    error = "the backup folder " + path + " belongs to another user or others may write to it";
    return -1;
  }
  return fd;
}

int OpenBackupFolder(const std::string& path, std::string& error) {
  // For "/var/lib/x" this makes "/var", "/var/lib", then the whole path once no slash is left;
  // searching from 1 skips the root. Levels that exist pass as EEXIST.
  for (std::size_t slash = path.find('/', 1); !path.empty(); slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
      error = "cannot create " + prefix + ": " + std::strerror(errno);
      return -1;
    }
    if (slash == std::string::npos) break;
  }
  const int fd = OpenExistingBackupFolder(path, error);
  // An empty error means ENOENT, which is a failure here because the folder was just made.
  if (fd < 0 && error.empty()) error = "cannot open the backup folder " + path + ": it is gone";
  return fd;
}

std::string UtcStamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  ::gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof(text), "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

}  // namespace hibernest
