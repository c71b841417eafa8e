/*
 * Keeps small text files in one folder, named by file system kind and volume identity, and picks
 * lines back out of their text. Writing goes through a temporary file that is flushed, renamed
 * over the final name and made durable by flushing the folder, so a crash leaves the old text or
 * the new, not a part. Each call opens the folder again and reaches files through its descriptor;
 * only the folder's path is kept. Writing and removing return an empty string for success.
 */
#include "platform/linux/ResizeMarkers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/linux/BackupFolder.h"
#include "platform/linux/Descriptor.h"

namespace hibernest {
namespace {

// A marker is a few lines; anything larger is not one.
constexpr std::size_t kLargestMarker = 4096;

std::string Failure(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

std::string FileName(FileSystemKind kind, const std::string& identity) {
  // Every kind other than Ntfs shares the ext prefix.
  return (kind == FileSystemKind::Ntfs ? "ntfs-resize-" : "ext-resize-") + identity;
}

}  // namespace

ResizeMarkers::ResizeMarkers(std::string folder) : Folder_(std::move(folder)) {}

std::optional<std::string> ResizeMarkers::Find(FileSystemKind kind,
                                               const std::string& identity) const {
  std::string error;
  Descriptor folder(OpenExistingBackupFolder(Folder_, error));
  if (folder.Get() < 0) return std::nullopt;
  // O_NONBLOCK keeps the open from hanging on a FIFO of this name. The checks below look at the
  // open descriptor, so they hold for the very file that is read.
  Descriptor file(::openat(folder.Get(), FileName(kind, identity).c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_uid != ::geteuid() || static_cast<std::size_t>(info.st_size) > kLargestMarker) {
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(info.st_size), '\0');
  const ssize_t got = ::pread(file.Get(), text.data(), text.size(), 0);
  if (got < 0) return std::nullopt;
  // The file may have shrunk since fstat, so only the bytes read are kept.
  text.resize(static_cast<std::size_t>(got));
  return text;
}

std::string ResizeMarkers::Write(FileSystemKind kind, const std::string& identity,
                                 const std::string& text) {
  return WriteBeside(FileName(kind, identity), text);
}

std::string ResizeMarkers::WriteBeside(const std::string& name, const std::string& text) {
  std::string error;
  Descriptor folder(OpenBackupFolder(Folder_, error));
  if (folder.Get() < 0) return error;
  const std::string path = Folder_ + "/" + name;
  // A new file of this process's own, created where no name stands: never one planted before.
  const std::string fresh = "." + name + "." + std::to_string(::getpid()) + ".new";
  ::unlinkat(folder.Get(), fresh.c_str(), 0);
  Descriptor file(::openat(folder.Get(), fresh.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.Get() < 0) return Failure("cannot write " + path, errno);
  // Release gives up the descriptor so that it is closed once, here, where a failing close still
  // counts.
  if (!WriteAll(file.Get(), text) || ::fsync(file.Get()) != 0 || ::close(file.Release()) != 0) {
    // Saved first, as unlinkat may change errno.
    const int failed = errno;
    ::unlinkat(folder.Get(), fresh.c_str(), 0);
    return Failure("cannot write " + path, failed);
  }
  if (::renameat(folder.Get(), fresh.c_str(), folder.Get(), name.c_str()) != 0) {
    const int failed = errno;
    ::unlinkat(folder.Get(), fresh.c_str(), 0);
    return Failure("cannot put " + path + " in place", failed);
  }
  // Until this flush a power cut can undo the rename. When it fails, the new file already stands
  // under its name.
  if (::fsync(folder.Get()) != 0) return Failure("cannot flush the folder " + Folder_, errno);
  return {};
}

std::string ResizeMarkers::Remove(FileSystemKind kind, const std::string& identity) {
  std::string error;
  Descriptor folder(OpenExistingBackupFolder(Folder_, error));
  if (folder.Get() < 0) return error;
  const std::string name = FileName(kind, identity);
  if (::unlinkat(folder.Get(), name.c_str(), 0) != 0) {
    return errno == ENOENT ? std::string()
                           : Failure("cannot remove " + Folder_ + "/" + name, errno);
  }
  if (::fsync(folder.Get()) != 0) return Failure("cannot flush the folder " + Folder_, errno);
  return {};
}

std::string ResizeMarkers::Summary(const std::string& marker) {
  std::string line;
  std::size_t start = 0;
  while (start < marker.size()) {
    std::size_t end = marker.find('\n', start);
    if (end == std::string::npos) end = marker.size();
    // Empty lines and those starting with # are skipped: "# a\nsize 5\n\nfrom 2" gives "size 5,
    // from 2".
    if (end > start && marker[start] != '#') {
      if (!line.empty()) line += ", ";
      line += marker.substr(start, end - start);
    }
    start = end + 1;
  }
  return line;
}

std::string ResizeMarkers::Field(const std::string& marker, const std::string& key) {
  const std::string starts = key + " ";
  for (std::size_t at = marker.find(starts); at != std::string::npos;
       at = marker.find(starts, at + 1)) {
    // A hit counts only at the start of a line: for key "size", "oldsize 5\nsize 7" is passed over
    // at 3 and matches at 10, giving "7".
    if (at != 0 && marker[at - 1] != '\n') continue;
    const std::size_t from = at + starts.size();
    // Without a line break the length is huge, and substr stops at the end of the text.
    return marker.substr(from, marker.find('\n', from) - from);
  }
  return {};
}

}  // namespace hibernest
