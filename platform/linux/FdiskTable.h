#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "disk/Guid.h"
#include "platform/linux/FdiskContext.h"
#include "platform/linux/FdiskLabel.h"
#include "platform/linux/WrittenTable.h"

struct fdisk_context;
struct fdisk_table;

namespace hibernest {

// A partition to add, at an exact place.
struct FdiskNewPartition {
  std::int32_t PartNum = 0;  // MBR primary: a free slot 1 to 4; logical: the end of the
                             // chain (5 + the logical partitions there are); GPT: an unused entry
  bool Logical = false;
  std::uint64_t StartSector = 0;
  std::uint64_t SizeSectors = 0;
  std::uint8_t MbrType = 0x83;  // MBR only
  Guid TypeGuid;                // GPT only
};

// How a write went beyond the table itself.
struct FdiskWriteResult {
  std::string Error;  // empty when the table was written and read back as intended
  // Block devices: why the kernel could not be told of every changed partition
  // (it keeps the old place of at least one), in libfdisk's words; empty when it was.
  std::string KernelProblem;
  // A failed write: the disk holds the table as it was, because nothing was
  // written or because what was written has been put back; false when that
  // could not be made sure of. Error ends with which of the two it is.
  bool OldTableStands = true;
  bool Ok() const { return Error.empty(); }
};

// A partition table of a block device or an image file, through libfdisk. The
// one place where the program reads and changes partition tables.
//
// - Image files are read with the sector size their table was made with (512,
//   or 4096 when only that finds their GPT).
// - A protective MBR whose GPT cannot be read (both headers damaged) is
//   refused as unreadable, never treated as an MBR disk. Labels other than MBR
//   and GPT are refused as well; no label at all is kind None.
// - Opened for writing, the whole disk is locked (flock, which udev honours)
//   until the table is closed. Edits change the table in memory; Write checks
//   it, writes it, reads it back, and tells the kernel of each changed
//   partition one by one (never a re-read of the whole table); where the
//   kernel knew the old table, its list must then be the new one. Closing
//   never calls the global sync().
// - A GPT whose backup header is not in the disk's last sector (a disk copied
//   onto a larger one) reads as reaching to the disk's end, whether opened for
//   reading or writing; libfdisk moves the backup header and entries there
//   with the next write. Opened for reading, nothing is ever written.
// - Extended containers cannot be retyped or deleted, partition types cannot
//   become containers, and only used slots can be changed.
class FdiskTable {
 public:
  enum class Access { ReadOnly, ReadWrite };

  struct Opened {
    std::unique_ptr<FdiskTable> Table;  // null on failure
    std::string Error;
    bool CouldOpen = false;   // the path itself opened (with the access asked for)
    bool InUse = false;       // another program holds the whole-disk lock
    bool Unwritable = false;  // the path is there but may not be written (read-only, no right)
  };

  static Opened Open(const std::string& path, Access access);
  ~FdiskTable();

  FdiskTable(const FdiskTable&) = delete;
  FdiskTable& operator=(const FdiskTable&) = delete;

  const std::string& Path() const { return Path_; }
  bool IsBlockDevice() const { return IsBlockDevice_; }
  // The table as it stands in memory, edits included.
  const FdiskLabel& Label() const { return Label_; }
  // Opened for reading: how the two copies of its GPT stand apart and which one
  // the disk reads as (GptCopiesApart); empty when they agree, for an MBR, and
  // opened for writing.
  const std::string& CopiesApart() const { return CopiesApart_; }

  FdiskResult SetMbrType(std::int32_t partNum, std::uint8_t type);
  FdiskResult SetGptType(std::int32_t partNum, const Guid& type);
  FdiskResult SetGptUniqueGuid(std::int32_t partNum, const Guid& id);
  FdiskResult SetGptAttributes(std::int32_t partNum, std::uint64_t attributes);
  FdiskResult SetGptName(std::int32_t partNum, const std::string& name);
  // Removes a partition; MBR logical partitions after it move down one number.
  FdiskResult Delete(std::int32_t partNum);
  // Adds a partition at exactly the start and size given, or changes nothing.
  // Refused before libfdisk sees it: a used or wrong number, a start or end
  // outside the usable sectors (or the extended partition), an overlap with
  // any partition or logical boot record (libfdisk checks a GPT partition's
  // end only when writing, and moves or cuts a start or size it dislikes).
  // After it, the new entry must read as asked and every other entry as before.
  FdiskResult AddPartition(const FdiskNewPartition& partition);
  // Gives a partition a new size with its start kept: refused when the new end
  // would overlap the next partition, reach the next logical partition's boot
  // record, or leave the usable sectors or the extended partition. Type, boot
  // flag and GPT data stay.
  FdiskResult Resize(std::int32_t partNum, std::uint64_t sizeSectors);
  // Every run of sectors that holds the table, read from the disk now.
  std::optional<std::vector<FdiskArea>> Areas(std::string* error = nullptr) const;
  FdiskWriteResult Write();

  // Reads a table without keeping it open.
  static std::optional<FdiskLabel> Read(const std::string& path, std::string* error = nullptr);

 private:
  FdiskTable() = default;
  FdiskResult CheckUsed(std::int32_t partNum, FdiskLabelKind kind) const;
  FdiskResult Refresh();
  // Tells the kernel of each partition changed since the table was opened; why
  // it could not be told, or empty text.
  std::string TellKernel();

  std::string Path_;
  bool IsBlockDevice_ = false;
  bool Writable_ = false;
  int Fd_ = -1;
  fdisk_context* Context_ = nullptr;
  fdisk_table* Original_ = nullptr;  // the table as opened, for the kernel notification
  std::vector<std::string> Messages_;
  FdiskLabel Label_;
  std::string CopiesApart_;
  bool Changed_ = false;
  // libfdisk mended the table in memory as it read it (a GPT's backup copy
  // moved to the disk's end, a protective MBR's size): the next write does so on disk.
  bool FixedOnReading_ = false;
  // Opened for writing, the kernel knew exactly this table's partitions (a
  // loop device without partitions, say, does not): it must know the new ones.
  bool KernelFollowed_ = false;
  bool Broken_ = false;  // an edit went wrong part way: the table is never written
};

}  // namespace hibernest
