#pragma once

#include <string>

#include "platform/ChangeRecord.h"

namespace hibernest {

// The note in `<folder>\change-in-progress.txt`. A write goes whole to
// change-in-progress.new, is flushed to the disk, and takes the note's name in
// one move that reaches the disk before it returns: a cut leaves the note
// before or the new one, never a part of either.
// The folder is made for the system and the administrators alone (the common
// application data folder lets every user add files). One that is there
// already is used only when it is a real folder (no junction) of this user or
// of the administrators: a note nobody else could have planted, and no write
// or removal sent elsewhere through a link.
class WindowsChangeRecord final : public ChangeRecord {
 public:
  // `folder` in UTF-8, without a backslash at its end; empty when there is none.
  explicit WindowsChangeRecord(std::string folder);

  std::string Read() override;
  std::string Write(const std::string& note) override;
  std::string Clear() override;

 private:
  std::string InFolder(const char* name) const;
  std::string WriteNew(const std::string& path, const std::string& note);

  std::string Folder_;
};

// `<common application data>\Hibernest`, in UTF-8: the same folder for every
// user, C:\ProgramData\Hibernest on a Windows of today. Empty when the system
// does not say.
std::string CommonChangeRecordFolder();

}  // namespace hibernest
