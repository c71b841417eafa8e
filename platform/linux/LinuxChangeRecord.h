#pragma once

#include <string>

#include "platform/ChangeRecord.h"

namespace hibernest {

// The note as the file `change-in-progress` in a folder of its own: written whole
// to a new file, flushed, renamed over the old one, and the folder flushed, so that
// a power cut leaves the note before or the note after, never a part. The folder
// is made (0700, with the folders above it) when missing, and its last component
// is never a link.
class LinuxChangeRecord final : public ChangeRecord {
 public:
  explicit LinuxChangeRecord(std::string folder) : Folder_(std::move(folder)) {}

  // Where the note lives: the system's /var/lib/hibernest for root; for anyone
  // else, who can change only image files, their own ~/.local/state/hibernest.
  // HIBERNEST_STATE_DIR names another folder where no helper is involved.
  static std::string FolderFor(bool root);

  std::string Read() override;
  std::string Write(const std::string& note) override;
  std::string Clear() override;

 private:
  std::string Folder_;
};

}  // namespace hibernest
