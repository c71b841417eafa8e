#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hibernest {

// What the note of a change in progress holds (the ChangeRecord port keeps it):
// the disk, the change, the steps it has ended and the one it has begun, and
// what finishes it. Written before each step, so that after a power cut, or a
// program ended in the middle, the next start can say how far the change got.
struct ChangeNote {
  // Where a delete whose delete step has ended gives the space back: the partition before
  // the one deleted, as it lay then, and the MB to give it.
  struct GiveBack {
    std::int32_t PartNum = 0;
    std::int64_t PartOffset = 0;  // bytes
    std::uint32_t MB = 0;
    friend bool operator==(const GiveBack&, const GiveBack&) = default;
  };

  std::string DrivePath;          // the disk, as the drive list names it
  std::string Change;             // "Create" or "Delete"
  std::string What;               // "of a 2048 MB hibernation partition", ...
  std::vector<std::string> Done;  // the steps that ended, in words
  std::string Doing;              // the step begun and not ended, in words
  std::string WayOut;             // what to do to finish it
  // What finishes a delete, as data: the next start can take that way out itself.
  std::optional<GiveBack> GiveBackTo{};
  // The disk as the change found it: its table's identity and its size. A drive's path can
  // name another disk at the next start (disks are numbered as they are found); the note
  // speaks only of the disk it was written for.
  struct DiskSeen {
    std::string TableIdentity;  // as ScannedDisk holds it
    std::uint64_t Bytes = 0;
    friend bool operator==(const DiskSeen&, const DiskSeen&) = default;
  };
  std::optional<DiskSeen> Seen{};

  // The note as lines of "key: value" (the texts hold no line breaks).
  std::string Text() const;
  // The note that `text` holds; nothing when it holds none (no disk, no change). A
  // give-back that is not three whole numbers (a partition, its offset, the MB; none but the
  // offset 0), or a disk seen that is not an identity and a whole number, is left out: the
  // note is a file on disk, so it is never trusted.
  static std::optional<ChangeNote> Parse(const std::string& text);
  // What the next start says, with the disk's place in the inventory: the
  // change, how far it got, and the way out.
  std::string Told(std::int32_t diskIndex) const;

  friend bool operator==(const ChangeNote&, const ChangeNote&) = default;
};

}  // namespace hibernest
