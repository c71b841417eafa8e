#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "disk/Guid.h"

struct fdisk_context;
struct fdisk_table;

namespace hibernest {

// One partition as libfdisk reads it, numbered the way Linux numbers it.
struct FdiskEntry {
  std::int32_t PartNum = 0;  // MBR: slots 1 to 4, logical partitions from 5; GPT: entry index + 1
  bool IsContainer = false;  // an MBR extended partition
  bool IsLogical = false;    // an MBR partition inside the extended one
  std::uint64_t StartSector = 0;
  std::uint64_t SizeSectors = 0;
  bool TypeKnown = false;        // libfdisk has a name for the type
  std::uint8_t MbrType = 0;      // MBR only
  bool Bootable = false;         // MBR only
  Guid TypeGuid;                 // GPT only
  Guid UniqueGuid;               // GPT only
  std::uint64_t Attributes = 0;  // GPT only
  std::string Name;              // GPT only, UTF-8

  friend bool operator==(const FdiskEntry&, const FdiskEntry&) = default;
};

enum class FdiskLabelKind { None, Mbr, Gpt };

// A partition table as read: its kind, the device's geometry and the used entries.
struct FdiskLabel {
  FdiskLabelKind Kind = FdiskLabelKind::None;
  std::uint32_t SectorSize = 512;
  std::uint64_t TotalSectors = 0;
  std::uint32_t MbrId = 0;           // MBR only
  Guid DiskGuid;                     // GPT only
  std::uint64_t FirstUsableLba = 0;  // GPT only
  std::uint64_t LastUsableLba = 0;   // GPT only
  std::uint32_t MaxEntries = 0;      // GPT: size of the entry array
  std::vector<FdiskEntry> Entries;   // used entries in partition-number order

  const FdiskEntry* Find(std::int32_t partNum) const;
};

// What an operation came to; Error says why it failed.
struct FdiskResult {
  std::string Error;
  bool Ok() const { return Error.empty(); }
};

// How a write went beyond the table itself.
struct FdiskWriteResult {
  std::string Error;           // empty when the table was written and read back as intended
  bool KernelNotified = true;  // false when the kernel was not told of a changed partition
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
//   partition one by one (never a re-read of the whole table). Closing never
//   calls the global sync().
// - Extended containers cannot be retyped or deleted, partition types cannot
//   become containers, and only used slots can be changed.
class FdiskTable {
 public:
  enum class Access { ReadOnly, ReadWrite };

  struct Opened {
    std::unique_ptr<FdiskTable> Table;  // null on failure
    std::string Error;
    bool CouldOpen = false;  // the path itself opened (with the access asked for)
  };

  static Opened Open(const std::string& path, Access access);
  ~FdiskTable();

  FdiskTable(const FdiskTable&) = delete;
  FdiskTable& operator=(const FdiskTable&) = delete;

  const std::string& Path() const { return Path_; }
  bool IsBlockDevice() const { return IsBlockDevice_; }
  // The table as it stands in memory, edits included.
  const FdiskLabel& Label() const { return Label_; }

  FdiskResult SetMbrType(std::int32_t partNum, std::uint8_t type);
  FdiskResult SetGptType(std::int32_t partNum, const Guid& type);
  FdiskResult SetGptUniqueGuid(std::int32_t partNum, const Guid& id);
  FdiskResult SetGptAttributes(std::int32_t partNum, std::uint64_t attributes);
  FdiskResult SetGptName(std::int32_t partNum, const std::string& name);
  // Removes a partition; MBR logical partitions after it move down one number.
  FdiskResult Delete(std::int32_t partNum);
  FdiskWriteResult Write();

  // Reads a table without keeping it open.
  static std::optional<FdiskLabel> Read(const std::string& path, std::string* error = nullptr);

 private:
  FdiskTable() = default;
  FdiskResult CheckUsed(std::int32_t partNum, FdiskLabelKind kind) const;
  FdiskResult Refresh();

  std::string Path_;
  bool IsBlockDevice_ = false;
  bool Writable_ = false;
  int Fd_ = -1;
  fdisk_context* Context_ = nullptr;
  fdisk_table* Original_ = nullptr;  // the table as opened, for the kernel notification
  std::vector<std::string> Messages_;
  FdiskLabel Label_;
  bool Changed_ = false;
};

}  // namespace hibernest
