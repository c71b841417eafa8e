#pragma once

// A log of every write and flush a disk received, in the layout of the kernel's dm-log-writes
// (which QEMU's blklogwrites driver writes too): a super block in sector 0 (magic, version,
// number of entries, sector size), then the entries, each one sector of header followed by the
// data it wrote, all in the log's sector size. Replayed onto the disk's image as it was when the
// log began, up to a flush point, it gives the disk as a volatile write cache that lost
// everything after that flush would have left it.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace hibernest::lab {

inline constexpr std::uint64_t kWriteLogMagic = 0x6a736677736872ULL;
inline constexpr std::uint64_t kWriteLogVersion = 1;

enum WriteLogFlag : std::uint64_t {
  kLogFlush = 1 << 0,
  kLogFua = 1 << 1,
  kLogDiscard = 1 << 2,
  kLogMark = 1 << 3,
  kLogMetadata = 1 << 4,
};

// A log that cannot be read as one: its message says what is wrong.
class WriteLogError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct WriteLogEntry {
  std::uint64_t Sector = 0;   // where on the disk, in the log's sectors
  std::uint64_t Sectors = 0;  // how many
  std::uint64_t Flags = 0;
  std::uint64_t DataOffset = 0;  // where its data starts in the log, in bytes

  // A flush, or a write that was durable once done (FUA): everything up to and including it
  // is on the disk however its cache behaves.
  bool IsFlushPoint() const { return (Flags & (kLogFlush | kLogFua)) != 0; }
  bool CarriesData() const { return (Flags & (kLogDiscard | kLogMark)) == 0 && Sectors > 0; }
};

class WriteLog {
 public:
  // Reads the super block and every entry's header; throws WriteLogError.
  explicit WriteLog(std::string path);

  std::uint32_t SectorSize() const { return SectorSize_; }
  const std::vector<WriteLogEntry>& Entries() const { return Entries_; }
  // The index in Entries() of each flush point, in order.
  std::vector<std::size_t> FlushPoints() const;
  // Writes onto the image every entry up to and including the `flushPoint`-th flush point
  // (counted from 1; 0 writes nothing); throws WriteLogError past the last one.
  void Replay(const std::string& image, std::size_t flushPoint) const;

 private:
  std::string Path_;
  std::uint32_t SectorSize_ = 0;
  std::vector<WriteLogEntry> Entries_;
};

}  // namespace hibernest::lab
