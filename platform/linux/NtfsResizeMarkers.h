#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace hibernest {

// Markers of NTFS resizes in progress, one file per volume in the backup folder
// (BackupFolder.h). ntfsresize marks a volume for Windows' check before it
// writes anything, and every later run of it refuses a marked volume without
// one more --force. A marker made durable before the writing run says that the
// mark is this program's own, so that a resize cut off by a power cut can be
// finished by the next run, while a mark of Windows' is still refused.
//
// The file is named ntfs-resize-SERIAL: the volume serial number in hex, as a
// device path may differ at the next boot. It is never followed where it is a
// link, and only a regular file of this user's counts.
class NtfsResizeMarkers {
 public:
  explicit NtfsResizeMarkers(std::string folder);

  // The text of the volume's marker; nothing when there is none that counts.
  std::optional<std::string> Find(std::uint64_t serial) const;
  // Writes the marker anew (a new file renamed over any old one), flushed with
  // the folder; the reason when it cannot be.
  std::string Write(std::uint64_t serial, const std::string& text);
  // Removes the volume's marker, if any, and flushes the folder; the reason when it cannot.
  std::string Remove(std::uint64_t serial);

  // The serial number as the marker's name has it: 16 hex digits.
  static std::string SerialText(std::uint64_t serial);

 private:
  std::string Folder_;
};

}  // namespace hibernest
