/*
 * Builds logs of disk writes in memory, saves them to files and checks what WriteLog reads and
 * replays from them. LogBuilder keeps two records side by side: the bytes of the log, and a model
 * of the disk that is copied whole at each flush point. The tests compare replayed images with
 * those copies, give a super block too low a count, and feed in spoiled logs that must each raise
 * a fitting error.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "WriteLog.h"

namespace hibernest::lab {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

constexpr std::uint32_t kSector = 512;
constexpr std::size_t kImageSectors = 64;

// The lowest byte goes first: 0x0201 with two bytes appends 01, then 02. `bytes` may be 8 at most,
// the width of the value.
void PutLittleEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A log written as the disk's driver writes it, beside the disk it describes: `Disk` holds
// what each flush point leaves, one image for each.
class LogBuilder {
 public:
  LogBuilder() : Disk_(kImageSectors * kSector, '\0') {}

  // The range has to end within the 64 sectors, as Write(63, 1, ...) just does; past that, replace
  // would lengthen the model and no image could match it.
  void Write(std::uint64_t sector, std::uint64_t sectors, char fill, std::uint64_t flags = 0) {
    const std::string data(sectors * kSector, fill);
    Entry(sector, sectors, flags, data);
    Disk_.replace(sector * kSector, data.size(), data);
    // A durable write is a flush point of its own. The copy is taken after its data went in, and
    // also holds earlier writes that no flush has followed yet.
    if (flags & kLogFua) States_.push_back(Disk_);
  }
  void Flush() {
    Entry(0, 0, kLogFlush, "");
    States_.push_back(Disk_);
  }
  void Discard(std::uint64_t sector, std::uint64_t sectors) {
    Entry(sector, sectors, kLogDiscard, "");
    Disk_.replace(sector * kSector, sectors * kSector, std::string(sectors * kSector, '\0'));
  }
  void Mark(const std::string& text) { Entry(0, 0, kLogMark, "", text); }

  // The log as a file; the super block counts `counted` entries (all of them by default).
  std::string Bytes(std::uint64_t magic = kWriteLogMagic, std::uint64_t version = kWriteLogVersion,
                    std::int64_t counted = -1) const {
    std::string super;
    PutLittleEndian(super, magic, 8);
    PutLittleEndian(super, version, 8);
    PutLittleEndian(super, counted < 0 ? Count_ : static_cast<std::uint64_t>(counted), 8);
    PutLittleEndian(super, kSector, 4);
    // The fields take 28 bytes; zeros fill the sector, so the first entry starts at byte 512.
    super.resize(kSector, '\0');
    return super + Entries_;
  }
  const std::vector<std::string>& States() const { return States_; }

 private:
  // An entry is one sector of header, then its data: a write of three sectors takes four in the
  // log. The mark shares the header's sector with 32 bytes of fields, so it may have 480 bytes at
  // most.
  void Entry(std::uint64_t sector, std::uint64_t sectors, std::uint64_t flags,
             const std::string& data, const std::string& mark = "") {
    std::string header;
    PutLittleEndian(header, sector, 8);
    PutLittleEndian(header, sectors, 8);
    PutLittleEndian(header, flags, 8);
    PutLittleEndian(header, mark.size(), 8);
    header += mark;
    header.resize(kSector, '\0');
    Entries_ += header + data;
    ++Count_;
  }

  std::string Disk_;
  std::string Entries_;
  std::uint64_t Count_ = 0;
  std::vector<std::string> States_;
};

class WriteLogTest : public testing::Test {
 protected:
  void SetUp() override {
    Folder_ =
        std::filesystem::temp_directory_path() /
        ("write-log-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(Folder_);
  }
  void TearDown() override { std::filesystem::remove_all(Folder_); }

  std::string Save(const std::string& name, const std::string& bytes) const {
    const auto path = (Folder_ / name).string();
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static std::string Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path Folder_;
};

// Writes, overwrites, a discard, a mark and a durable (FUA) write between the flushes: replayed
// to each flush point, the image holds exactly what was written before it, and nothing after.
TEST_F(WriteLogTest, ReplayedToEachFlushPointTheImageHoldsExactlyTheWritesBeforeIt) {
  LogBuilder builder;
  builder.Write(2, 3, 'a');
  builder.Write(10, 1, 'b');
  builder.Flush();
  builder.Mark("between");
  builder.Write(3, 1, 'c');  // over part of the first write
  builder.Discard(10, 1);
  builder.Write(40, 8, 'd', kLogFua);
  builder.Write(63, 1, 'e');
  builder.Flush();
  builder.Write(0, 1, 'f');  // after the last flush: in no state
  const auto log = Save("log", builder.Bytes());

  const WriteLog parsed(log);
  EXPECT_EQ(parsed.SectorSize(), kSector);
  EXPECT_EQ(parsed.Entries().size(), 10u);
  // Counted from 0: the flushes are entries 2 and 8, the durable write is 6. The mark (3) and the
  // discard (5) take a number but are no flush points.
  EXPECT_THAT(parsed.FlushPoints(), ElementsAre(2, 6, 8));
  const std::string pristine(kImageSectors * kSector, '\0');
  for (std::size_t k = 0; k <= builder.States().size(); ++k) {
    SCOPED_TRACE("flush point " + std::to_string(k));
    const auto image = Save("image" + std::to_string(k), pristine);
    parsed.Replay(image, k);
    EXPECT_EQ(Load(image), k == 0 ? pristine : builder.States()[k - 1]);
  }
  EXPECT_THROW(parsed.Replay(Save("past", pristine), 4), WriteLogError);
}

// Entries past the count of the super block (written after the last flush that updated it)
// are not part of the log.
TEST_F(WriteLogTest, EntriesPastTheSuperBlocksCountAreLeftOut) {
  LogBuilder builder;
  builder.Write(1, 1, 'a');
  builder.Flush();
  builder.Write(2, 1, 'b');
  builder.Flush();
  const WriteLog parsed(Save("log", builder.Bytes(kWriteLogMagic, kWriteLogVersion, 2)));
  EXPECT_EQ(parsed.Entries().size(), 2u);
  EXPECT_EQ(parsed.FlushPoints().size(), 1u);
}

TEST_F(WriteLogTest, RefusesWhatIsNotAWholeLogWithWhatIsWrong) {
  LogBuilder builder;
  builder.Write(1, 4, 'a');
  builder.Flush();
  const auto whole = builder.Bytes();
  auto unknownFlags = whole;
  // Byte 16 of the first entry's header is the lowest byte of its flags, after two fields of 8
  // bytes. The write had flags 0, so they become 0x40, the 64 of the expected message.
  unknownFlags[kSector + 16] = static_cast<char>(0x40);
  struct Case {
    const char* Name;
    std::string Bytes;
    const char* Message;
  };
  // The whole log has seven sectors: super block, header, four of data, and the flush's header.
  // Three sectors stop after the first of data; six stop exactly where entry 2 would begin.
  const std::vector<Case> cases = {
      {"bad magic", builder.Bytes(0x1234), "is not a log of writes: its magic is wrong"},
      {"bad version", builder.Bytes(kWriteLogMagic, 2), "log of version 2; only version 1"},
      {"too short for its super block", whole.substr(0, 20), "ends inside its super block"},
      {"ends inside a write's data", whole.substr(0, 3 * kSector), "inside the data of entry 1"},
      {"ends before an entry", whole.substr(0, 6 * kSector), "ends before entry 2 of 2"},
      {"unknown flags", unknownFlags, "entry 1 of 2 has unknown flags 64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      WriteLog parsed(Save("log", c.Bytes));
      ADD_FAILURE() << "read as a log";
    } catch (const WriteLogError& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.Message));
    }
  }
}

}  // namespace
}  // namespace hibernest::lab
