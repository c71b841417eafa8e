/*
 * Keeps one short text note on disk across a crash or power cut. Every method works from the
 * folder's descriptor and names the note relative to it, so the folder cannot be swapped halfway
 * through a call. Read gives an empty string whenever it has no note to give, while Write and
 * Clear give an empty string for success and a message otherwise.
 */
#include "platform/linux/LinuxChangeRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/linux/Descriptor.h"

namespace hibernest {
namespace {

constexpr const char* kNote = "change-in-progress";
// A note is a few lines; anything larger is not one of ours.
constexpr std::size_t kLargestNote = 65536;

std::string Failure(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// The folder, made when missing (with the folders above it: a new user's home may have no
// ~/.local/state yet); -1 (errno set) when it cannot be had.
int OpenFolder(const std::string& folder) {
  // The results of making folders are not checked: an existing folder fails with EEXIST, and the
  // open below decides and sets the errno that Write reports.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno == ENOENT) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), error);
    ::mkdir(folder.c_str(), 0700);
  }
  return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

std::string LinuxChangeRecord::FolderFor(bool root) {
  // The variable wins even for root; set but empty, it counts as unset.
  if (const char* chosen = std::getenv("HIBERNEST_STATE_DIR"); chosen != nullptr && *chosen) {
    return chosen;
  }
  if (root) return "/var/lib/hibernest";
  // Only an absolute path is taken; a relative one would move the note with the working directory.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
    return std::string(state) + "/hibernest";
  }
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.local/state/hibernest";
}

std::string LinuxChangeRecord::Read() {
  Descriptor folder(::open(Folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.Get() < 0) return {};
  // O_NONBLOCK keeps the open from waiting for a writer if the name is a FIFO; the S_ISREG test
  // then turns it away.
  Descriptor file(::openat(folder.Get(), kNote, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::size_t>(info.st_size) > kLargestNote) {
    return {};
  }
  std::string note(static_cast<std::size_t>(info.st_size), '\0');
  const ssize_t got = ::pread(file.Get(), note.data(), note.size(), 0);
  if (got < 0) return {};
  // The file may have shrunk since fstat, so the note is cut to the bytes really read.
  note.resize(static_cast<std::size_t>(got));
  return note;
}

std::string LinuxChangeRecord::Write(const std::string& note) {
  Descriptor folder(OpenFolder(Folder_));
  if (folder.Get() < 0) return Failure("cannot open the folder " + Folder_, errno);
  // A name of this process's own: two programs that write at once never write into one file.
  const std::string newNote = std::string(kNote) + "." + std::to_string(::getpid()) + ".new";
  const char* newName = newNote.c_str();
  Descriptor file(
      ::openat(folder.Get(), newName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  const std::string path = Folder_ + "/" + kNote;
  if (file.Get() < 0) return Failure("cannot write " + path, errno);
  if (!WriteAll(file.Get(), note) || ::fsync(file.Get()) != 0 || ::close(file.Release()) != 0) {
    // errno is saved first because unlinkat may overwrite it.
    const int error = errno;
    ::unlinkat(folder.Get(), newName, 0);
    return Failure("cannot write " + path, error);
  }
  if (::renameat(folder.Get(), newName, folder.Get(), kNote) != 0) {
    const int error = errno;
    ::unlinkat(folder.Get(), newName, 0);
    return Failure("cannot put " + path + " in place", error);
  }
  // The new note already has its name here; a failure means only that the rename may not outlast a
  // power cut.
  if (::fsync(folder.Get()) != 0) return Failure("cannot flush the folder " + Folder_, errno);
  return {};
}

std::string LinuxChangeRecord::Clear() {
  Descriptor folder(::open(Folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.Get() < 0)
    return errno == ENOENT ? std::string() : Failure("cannot open " + Folder_, errno);
  if (::unlinkat(folder.Get(), kNote, 0) != 0) {
    // No note to remove counts as success, so Clear can be repeated.
    return errno == ENOENT ? std::string()
                           : Failure("cannot remove " + Folder_ + "/" + kNote, errno);
  }
  if (::fsync(folder.Get()) != 0) return Failure("cannot flush the folder " + Folder_, errno);
  return {};
}

}  // namespace hibernest
