#pragma once

#include <string>

namespace hibernest {

// A note of a change to a disk's partitions that has begun and not ended, kept on
// the system's own disk where it outlives a power cut. The create and delete
// workflows write it before each step and remove it at their end, so a note
// found at a start tells of a change that was cut off.
class ChangeRecord {
 public:
  virtual ~ChangeRecord() = default;

  // The note as it was last written; empty when there is none, or it cannot be read.
  virtual std::string Read() = 0;
  // Puts `note` in place of the one before, whole and on the disk when this returns:
  // empty then, else why not (the note before stands, or none).
  virtual std::string Write(const std::string& note) = 0;
  // Removes the note: empty when it is gone, else why it is not.
  virtual std::string Clear() = 0;
};

}  // namespace hibernest
