#pragma once

#include <optional>
#include <string>

#include "platform/FileSystems.h"

namespace hibernest {

// Markers of file-system resizes in progress, one file per volume in the backup
// folder (BackupFolder.h), made durable before a resize tool writes and removed
// once the partition table matches the result. What a resize cut off by a power
// cut leaves refuses every later resize: ntfsresize marks an NTFS volume for
// Windows' check before it writes, and refuses it marked; a cut resize2fs can
// leave an ext file system with errors that e2fsck -n finds. The marker tells
// the next run that this state is of its own making, while the same state
// without one (a mark of Windows', errors of unknown cause) is still refused.
//
// The files are named by the volume, as its device path may differ at the next
// boot: ntfs-resize-SERIAL (the volume serial number, 16 hex digits) and
// ext-resize-UUID (the file system UUID, 32 hex digits). A name that is a link
// is never followed, and only a regular file of this user's counts.
class ResizeMarkers {
 public:
  explicit ResizeMarkers(std::string folder);

  // The text of the volume's marker; nothing when there is none that counts.
  // `identity` is the volume's as Superblocks reads it (SuperblockExtent::Identity).
  std::optional<std::string> Find(FileSystemKind kind, const std::string& identity) const;
  // Writes the marker anew (a new file renamed over any old one), flushed with
  // the folder; the reason when it cannot be.
  std::string Write(FileSystemKind kind, const std::string& identity, const std::string& text);
  // Writes a file of the program's own beside the markers (a tool's settings for mending
  // what a cut resize left), as a marker is written; the reason when it cannot be.
  std::string WriteBeside(const std::string& name, const std::string& text);
  // Where such a file is.
  std::string PathBeside(const std::string& name) const { return Folder_ + "/" + name; }
  // Removes the volume's marker, if any, and flushes the folder; the reason when it cannot.
  std::string Remove(FileSystemKind kind, const std::string& identity);

  // What a marker's text says of the resize it stands for, on one line: its
  // `key value` lines without the comments.
  static std::string Summary(const std::string& marker);
  // The value of the marker's line that starts with `key` and a blank.
  static std::string Field(const std::string& marker, const std::string& key);

 private:
  std::string Folder_;
};

}  // namespace hibernest
