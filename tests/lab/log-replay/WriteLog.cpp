/*
 * Parses a log of disk writes and replays its start onto a disk image, stopping at a chosen flush.
 * The constructor walks the headers once and checks that each entry's data lies within the log,
 * but keeps only offsets, so the data stays in the file. Replaying opens the log again by its path
 * and copies the data from those offsets, so the file must stay in place and unchanged after
 * construction. Bad input ends in a WriteLogError.
 */
#include "WriteLog.h"

#include <algorithm>
#include <array>
#include <bit>
#include <fstream>
#include <utility>

namespace hibernest::lab {
namespace {

constexpr std::uint64_t kKnownFlags = kLogFlush | kLogFua | kLogDiscard | kLogMark | kLogMetadata;
// The super block: magic, version and number of entries (64 bits each), then the sector size.
constexpr std::size_t kSuperBytes = 28;
// An entry's header: sector, number of sectors, flags and the length of a mark's text.
constexpr std::size_t kEntryBytes = 32;

// Goes from the highest byte down, so the result does not depend on the host's byte order: the
// bytes 02 01 give 0x0102. `count` may be at most 8.
std::uint64_t LittleEndian(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

template <std::size_t N>
std::array<unsigned char, N> ReadAt(std::ifstream& log, std::uint64_t offset,
                                    const std::string& what) {
  std::array<unsigned char, N> bytes{};
  log.seekg(static_cast<std::streamoff>(offset));
  log.read(reinterpret_cast<char*>(bytes.data()), N);
  // A short read sets the stream's fail state, so a partly filled array is never returned.
  if (!log) throw WriteLogError("the log ends inside " + what);
  return bytes;
}

}  // namespace

WriteLog::WriteLog(std::string path) : Path_(std::move(path)) {
  std::ifstream log(Path_, std::ios::binary);
  if (!log) throw WriteLogError("cannot open the log " + Path_);
  log.seekg(0, std::ios::end);
  const auto length = static_cast<std::uint64_t>(log.tellg());
  const auto super = ReadAt<kSuperBytes>(log, 0, "its super block");
  if (LittleEndian(&super[0], 8) != kWriteLogMagic)
    throw WriteLogError(Path_ + " is not a log of writes: its magic is wrong");
  if (const auto version = LittleEndian(&super[8], 8); version != kWriteLogVersion)
    throw WriteLogError(Path_ + " is a log of version " + std::to_string(version) +
                        "; only version 1 is known");
  const auto count = LittleEndian(&super[16], 8);
  SectorSize_ = static_cast<std::uint32_t>(LittleEndian(&super[24], 4));
  // A header must fit into one sector, hence the lower bound of 32 bytes.
  if (SectorSize_ < kEntryBytes || !std::has_single_bit(SectorSize_))
    throw WriteLogError(Path_ + " has a sector size of " + std::to_string(SectorSize_));

  std::uint64_t sector = 1;
  for (std::uint64_t index = 0; index < count; ++index) {
    const auto what = "entry " + std::to_string(index + 1) + " of " + std::to_string(count);
    // The header's whole sector must be there, though only its first 32 bytes are read.
    if ((sector + 1) * SectorSize_ > length) throw WriteLogError("the log ends before " + what);
    const auto header = ReadAt<kEntryBytes>(log, sector * SectorSize_, what);
    WriteLogEntry entry{.Sector = LittleEndian(&header[0], 8),
                        .Sectors = LittleEndian(&header[8], 8),
                        .Flags = LittleEndian(&header[16], 8),
                        .DataOffset = (sector + 1) * SectorSize_};
    // The flags decide whether data follows, so an unknown one could put the search for the next
    // header in the wrong place.
    if ((entry.Flags & ~kKnownFlags) != 0)
      throw WriteLogError(what + " has unknown flags " + std::to_string(entry.Flags));
    // A mark's text lies in its header's sector; a discard's sectors have no data in the log.
    sector += 1;
    // With 512-byte sectors, a first entry of 8 sectors has its header at byte 512, its data at
    // 1024 and the next header in sector 10, at byte 5120.
    if ((entry.Flags & kLogDiscard) == 0 && (entry.Flags & kLogMark) == 0) sector += entry.Sectors;
    if (entry.CarriesData() && sector * SectorSize_ > length)
      throw WriteLogError("the log ends inside the data of " + what);
    Entries_.push_back(entry);
  }
}

std::vector<std::size_t> WriteLog::FlushPoints() const {
  std::vector<std::size_t> points;
  for (std::size_t i = 0; i < Entries_.size(); ++i)
    if (Entries_[i].IsFlushPoint()) points.push_back(i);
  return points;
}

void WriteLog::Replay(const std::string& image, std::size_t flushPoint) const {
  const auto points = FlushPoints();
  if (flushPoint > points.size())
    throw WriteLogError("the log has " + std::to_string(points.size()) + " flush points, not " +
                        std::to_string(flushPoint));
  // Must come before the loop, whose bound reads points[flushPoint - 1].
  if (flushPoint == 0) return;
  std::ifstream log(Path_, std::ios::binary);
  // Opening for both reading and writing keeps the image's contents; writing alone would truncate
  // it.
  std::fstream disk(image, std::ios::binary | std::ios::in | std::ios::out);
  if (!log || !disk) throw WriteLogError("cannot open the log or the image " + image);
  std::vector<char> buffer;
  for (std::size_t i = 0; i <= points[flushPoint - 1]; ++i) {
    const auto& entry = Entries_[i];
    const auto bytes = entry.Sectors * SectorSize_;
    // A bare flush has no sectors: it can end the replay but writes nothing.
    if (entry.Flags & kLogMark || bytes == 0) continue;
    // What a discard leaves is the disk's to choose; zeros are one of its choices.
    buffer.assign(bytes, 0);
    if (entry.CarriesData()) {
      log.seekg(static_cast<std::streamoff>(entry.DataOffset));
      log.read(buffer.data(), static_cast<std::streamsize>(bytes));
    }
    disk.seekp(static_cast<std::streamoff>(entry.Sector * SectorSize_));
    disk.write(buffer.data(), static_cast<std::streamsize>(bytes));
    if (!log || !disk) throw WriteLogError("cannot replay entry " + std::to_string(i + 1));
  }
  // Forces out buffered bytes, so that a late write error is still reported.
  disk.flush();
  if (!disk) throw WriteLogError("cannot write the image " + image);
}

}  // namespace hibernest::lab
