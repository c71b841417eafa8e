// The disk requests' buffers become the disk port's records and back without loss, and no reader
// looks past the bytes a request returned. Proved on buffers filled through the system's own types.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "disk/DiskInfo.h"
#include "platform/windows/DiskRequestBuffers.h"

namespace hibernest {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Size of the fixed part in front of the entries. DRIVE_LAYOUT_INFORMATION_EX already declares one
// entry, so adding `count` entries to its sizeof would count one too many; sizes and entry
// addresses start from this offset instead.
constexpr std::size_t kHeader = offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry);

const Guid kDiskId = *Guid::Parse("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
const Guid kBasicData = *Guid::Parse("EBD0A0A2-B9E5-4433-87C0-68B9B7D26599");
const Guid kRapidStart = *Guid::Parse("D3BFE2DE-3DAF-11DF-BA40-E3A556D89593");

// A plain byte copy, so it relies on Guid keeping its bytes in the order a GUID has in memory.
GUID Win(const Guid& guid) {
  GUID out;
  std::memcpy(&out, guid.Bytes.data(), sizeof out);
  return out;
}

// The id of GPT partition n: its number in the first bytes.
Guid PartitionId(int n) {
  // The low byte goes first: 130 gives 0x82, 0x00 and 999 (0x3E7) gives 0xE7, 0x03. The other 14
  // bytes come from kDiskId, so ids differ for numbers up to 65535.
  Guid id = kDiskId;
  id.Bytes[0] = static_cast<std::uint8_t>(n);
  id.Bytes[1] = static_cast<std::uint8_t>(n >> 8);
  return id;
}

// N counts the literal's terminator, which N - 1 drops. Shorter names are filled up with zeros, so
// u"Hibernation" is 11 units and 25 zeros, and a name of 36 units or more fills the array with no
// zero at its end.
template <std::size_t N>
std::array<char16_t, 36> Name(const char16_t (&text)[N]) {
  std::array<char16_t, 36> name{};
  std::copy_n(text, std::min<std::size_t>(N - 1, 36), name.begin());
  return name;
}

// A layout answer as the system lays it out, built from its own structures.
class LayoutAnswer {
 public:
  // The larger of the two sizes keeps a whole structure even for a count of 0, where the header
  // alone would be shorter than the type Header() casts to. The zero fill matters as well: slots
  // and padding that no test sets must compare equal byte for byte with what LayoutToBytes writes.
  LayoutAnswer(PARTITION_STYLE style, std::size_t count)
      : Bytes_(std::max(sizeof(DRIVE_LAYOUT_INFORMATION_EX),
                        kHeader + count * sizeof(PARTITION_INFORMATION_EX)),
               0) {
    Header().PartitionStyle = style;
    Header().PartitionCount = static_cast<DWORD>(count);
  }
  DRIVE_LAYOUT_INFORMATION_EX& Header() {
    return *reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(Bytes_.data());
  }
  // Reaches past the one entry the structure declares, into the room the constructor reserved.
  // There is no range check: i must be below the count given there.
  PARTITION_INFORMATION_EX& Entry(std::size_t i) {
    return *reinterpret_cast<PARTITION_INFORMATION_EX*>(Bytes_.data() + kHeader +
                                                        i * sizeof(PARTITION_INFORMATION_EX));
  }
  // Fills slot i and hands the entry back, so a caller can set a further flag in the same
  // statement. The slot and the partition number are separate, as containers and links take a slot
  // but have number 0.
  PARTITION_INFORMATION_EX& Mbr(std::size_t i, int number, BYTE type, LONGLONG start,
                                LONGLONG length) {
    PARTITION_INFORMATION_EX& entry = Entry(i);
    entry.PartitionStyle = PARTITION_STYLE_MBR;
    entry.PartitionNumber = static_cast<DWORD>(number);
    entry.StartingOffset.QuadPart = start;
    entry.PartitionLength.QuadPart = length;
    entry.Mbr.PartitionType = type;
    // False for the two types that MbrWithLogicals gives its container (0x0F) and its link (0x05),
    // true for the partitions that hold data.
    entry.Mbr.RecognizedPartition = type != 0x05 && type != 0x0F;
    // Counted in 512-byte sectors: a start of 1 MiB gives 2048, the value the MBR test expects.
    entry.Mbr.HiddenSectors = static_cast<DWORD>(start / 512);
    return entry;
  }
  PARTITION_INFORMATION_EX& Gpt(std::size_t i, int number, LONGLONG start, LONGLONG length,
                                const std::array<char16_t, 36>& name) {
    PARTITION_INFORMATION_EX& entry = Entry(i);
    entry.PartitionStyle = PARTITION_STYLE_GPT;
    entry.PartitionNumber = static_cast<DWORD>(number);
    entry.StartingOffset.QuadPart = start;
    entry.PartitionLength.QuadPart = length;
    entry.Gpt.PartitionType = Win(kBasicData);
    entry.Gpt.PartitionId = Win(PartitionId(number));
    // The low 32 bits are all zero, so a conversion that cut the attributes to 32 bits would yield
    // 0 and fail the comparison.
    entry.Gpt.Attributes = 0x8000000000000000ull;
    std::memcpy(entry.Gpt.Name, name.data(), sizeof entry.Gpt.Name);
    return entry;
  }
  const Bytes& Data() const { return Bytes_; }

 private:
  Bytes Bytes_;
};

// An MBR disk with a primary partition, an extended one holding a logical
// partition, and the link to a second one, in the system's slots of four.
LayoutAnswer MbrWithLogicals() {
  constexpr LONGLONG kMB = 1 << 20;
  // Three groups of four slots: the primary table in 0 to 3, the first logical and its link in 4
  // to 7, the second logical in 8 to 11. Slots not filled below stay all zero. The ranges nest:
  // the link covers 303 to 603 MiB, and the logical behind it starts 1 MiB later and ends at 603
  // too.
  LayoutAnswer answer(PARTITION_STYLE_MBR, 12);
  answer.Header().Mbr.Signature = 0x1234ABCD;
  answer.Mbr(0, 1, 0x07, kMB, 100 * kMB).Mbr.BootIndicator = TRUE;
  answer.Mbr(1, 0, 0x0F, 101 * kMB, 900 * kMB);  // the container: no number of its own
  answer.Mbr(4, 2, 0x83, 102 * kMB, 200 * kMB).RewritePartition = TRUE;
  answer.Mbr(5, 0, 0x05, 303 * kMB, 300 * kMB);  // the link to the next logical
  answer.Mbr(8, 3, 0x84, 304 * kMB, 299 * kMB).RewritePartition = TRUE;
  return answer;
}

// A GPT disk of 4096-byte sectors with `count` entries, named in UTF-16.
LayoutAnswer GptDisk(std::size_t count) {
  constexpr LONGLONG kSector = 4096;
  LayoutAnswer answer(PARTITION_STYLE_GPT, count);
  answer.Header().Gpt.DiskId = Win(kDiskId);
  answer.Header().Gpt.StartingUsableOffset.QuadPart = 6 * kSector;
  answer.Header().Gpt.UsableLength.QuadPart = 1000000 * kSector;
  // At least 128, so a disk of 4 entries still reports 128 while one of 130 reports 130. The count
  // of entries and the maximum are thus told apart.
  answer.Header().Gpt.MaxPartitionCount = static_cast<DWORD>(std::max<std::size_t>(count, 128));
  for (std::size_t i = 0; i < count; ++i) {
    const int number = static_cast<int>(i) + 1;
    // Partitions lie end to end, 16 sectors each from sector 256 on: i = 129 starts at sector
    // 2320. Names alternate, so even slots prove characters outside ASCII and odd ones plain text.
    answer.Gpt(i, number, (256 + 16 * static_cast<LONGLONG>(i)) * kSector, 16 * kSector,
               i % 2 == 0 ? Name(u"Datentr\u00e4ger \u65e5\u672c") : Name(u"Basic data partition"));
  }
  // A full name uses all 36 units and has no terminator.
  std::u16string full(36, u'\u00e9');
  // 72 bytes are 36 units of 2 bytes. This replaces the name the loop gave entry 0, so entry 2 is
  // the first that still has the mixed-script name.
  std::memcpy(answer.Entry(0).Gpt.Name, full.data(), 72);
  return answer;
}

// Each case goes from bytes to a DriveLayout and back. A field lost on either way, or a padding
// byte not written as zero, shows up as a difference.
TEST(DiskRequestBuffers, LayoutsReadWhatTheSystemReportsAndWriteItBackByteForByte) {
  struct Case {
    const char* Name;
    LayoutAnswer Answer;
    std::size_t Entries;
  };
  Case cases[] = {
      {"mbr with logicals", MbrWithLogicals(), 12},
      {"gpt of 128 entries", GptDisk(128), 128},
      {"gpt of 130 entries, more than a disk record keeps", GptDisk(130), 130},
      {"raw", LayoutAnswer(PARTITION_STYLE_RAW, 0), 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::optional<DriveLayout> layout = LayoutFromBytes(c.Answer.Data());
    // Ends the whole test on failure, not just this case, since the lines below read through the
    // optional.
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->PartitionStyle, static_cast<std::int32_t>(c.Answer.Header().PartitionStyle));
    EXPECT_EQ(layout->Entries.size(), c.Entries);
    // Compares the lengths too. The raw case has no entries but its answer is still a full
    // structure with room for one, so LayoutToBytes has to write that minimum size.
    EXPECT_EQ(LayoutToBytes(*layout), c.Answer.Data());
  }
}

TEST(DiskRequestBuffers, MbrEntriesKeepContainersUnnumberedAndTheirRewriteFlags) {
  // The answer is a temporary that is gone after this statement, so the checks below also depend
  // on the layout holding its own copy of the data.
  const std::optional<DriveLayout> layout = LayoutFromBytes(MbrWithLogicals().Data());
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(layout->MbrSignature, 0x1234ABCDu);
  // Indexed by slot, not by partition number: partition 2 is in slot 4 and partition 3 in slot 8.
  const std::vector<PartitionEntry>& e = layout->Entries;
  EXPECT_EQ(e[0].PartitionNumber, 1);
  EXPECT_TRUE(e[0].Mbr.BootIndicator);
  EXPECT_EQ(e[0].Mbr.HiddenSectors, 2048u);
  EXPECT_FALSE(e[0].RewritePartition);
  EXPECT_EQ(e[1].PartitionNumber, 0);
  EXPECT_EQ(e[1].Mbr.PartitionType, 0x0F);
  EXPECT_FALSE(e[1].Mbr.RecognizedPartition);
  EXPECT_EQ(e[2], PartitionEntry{});  // an empty slot is an all-zero entry
  EXPECT_EQ(e[4].PartitionNumber, 2);
  EXPECT_TRUE(e[4].RewritePartition);
  EXPECT_EQ(e[5].PartitionNumber, 0);
  EXPECT_EQ(e[8].Mbr.PartitionType, 0x84);
  EXPECT_EQ(e[8].StartingOffset, 304LL << 20);
  EXPECT_EQ(e[8].Gpt, GptPartitionData{});  // the member that does not apply stays empty
}

TEST(DiskRequestBuffers, GptEntriesKeepTheirIdentitiesNamesAndSectorOffsets) {
  // 130 entries put the last one beyond the usual 128, so a reader that stopped there would fail
  // the checks on `last`.
  const std::optional<DriveLayout> layout = LayoutFromBytes(GptDisk(130).Data());
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(layout->GptDiskId, kDiskId);
  EXPECT_EQ(layout->GptStartingUsableOffset, 6 * 4096);
  EXPECT_EQ(layout->GptUsableLength, 1000000LL * 4096);
  EXPECT_EQ(layout->GptMaxPartitionCount, 130u);
  const PartitionEntry& last = layout->Entries.back();
  EXPECT_EQ(last.PartitionNumber, 130);
  EXPECT_EQ(last.StartingOffset, (256 + 16 * 129) * 4096LL);
  EXPECT_EQ(last.PartitionLength, 16 * 4096);
  EXPECT_EQ(last.Gpt.PartitionType, kBasicData);
  EXPECT_EQ(last.Gpt.PartitionId, PartitionId(130));
  EXPECT_EQ(last.Gpt.Attributes, 0x8000000000000000ull);
  // The last slot is 129, an odd one, hence the plain name; slot 2 below is even.
  EXPECT_EQ(last.Gpt.Name, Name(u"Basic data partition"));
  EXPECT_EQ(layout->Entries[2].Gpt.Name, Name(u"Datentr\u00e4ger \u65e5\u672c"));
  std::array<char16_t, 36> full;
  full.fill(u'\u00e9');
  EXPECT_EQ(layout->Entries[0].Gpt.Name, full);
  EXPECT_EQ(last.Mbr, MbrPartitionData{});
}

TEST(DiskRequestBuffers, AChangedEntryIsWrittenInTheSystemsForm) {
  std::optional<DriveLayout> layout = LayoutFromBytes(GptDisk(4).Data());
  ASSERT_TRUE(layout.has_value());
  layout->Entries[3].Gpt.PartitionType = kRapidStart;
  layout->Entries[3].Gpt.PartitionId = PartitionId(999);
  // A default entry stands for a removed partition. It keeps its slot: the count stays 4 and the
  // entry after it does not move up, which the comparison with `expected` proves.
  layout->Entries[1] = PartitionEntry{};
  const Bytes written = LayoutToBytes(*layout);

  LayoutAnswer expected = GptDisk(4);
  expected.Entry(3).Gpt.PartitionType = Win(kRapidStart);
  expected.Entry(3).Gpt.PartitionId = Win(PartitionId(999));
  expected.Entry(1) = PARTITION_INFORMATION_EX{};
  EXPECT_EQ(written, expected.Data());
}

TEST(DiskRequestBuffers, ALayoutAnswerCutShortIsNoLayout) {
  LayoutAnswer full = GptDisk(130);
  Bytes cut = full.Data();
  cut.resize(cut.size() - 1);  // the last entry misses a byte
  EXPECT_FALSE(LayoutFromBytes(cut).has_value());

  // One byte less than the fixed part, so not even the header can be read, whatever count it would
  // hold.
  Bytes headerOnly(full.Data().begin(), full.Data().begin() + kHeader - 1);
  EXPECT_FALSE(LayoutFromBytes(headerOnly).has_value());

  // The buffer has room for one entry while the count claims over four billion. The count has to
  // be checked against the bytes at hand before any entry is read.
  LayoutAnswer huge(PARTITION_STYLE_GPT, 1);
  huge.Header().PartitionCount = 0xFFFFFFFF;  // must not wrap into a small size
  EXPECT_FALSE(LayoutFromBytes(huge.Data()).has_value());
}

// A descriptor answer: the fixed part, then `text` at `textAt`, in a buffer of
// `size` bytes followed by non-NUL bytes that no reader may reach.
struct DescriptorAnswer {
  Bytes Buffer;
  // Views the heap storage of Buffer. Moving the struct keeps the view valid, because a moved
  // vector keeps its storage; a copy would still view the buffer of its source.
  std::span<const std::uint8_t> Answer;
};

DescriptorAnswer Descriptor(DWORD productOffset, std::size_t textAt, const std::string& text,
                            std::size_t size) {
  DescriptorAnswer d;
  // The 16 bytes behind the answer are 'X', not zero, so a reader that runs on to find a NUL
  // returns extra characters and fails the comparison. They also take the header's last byte when
  // `size` is one less than the fixed part.
  d.Buffer.assign(size + 16, 'X');
  std::fill_n(d.Buffer.begin(), size, 0);
  STORAGE_DEVICE_DESCRIPTOR header{};
  header.Version = sizeof header;
  header.Size = static_cast<DWORD>(size);
  header.ProductIdOffset = productOffset;
  std::memcpy(d.Buffer.data(), &header, offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties));
  std::copy(text.begin(), text.end(), d.Buffer.begin() + static_cast<std::ptrdiff_t>(textAt));
  d.Answer = std::span<const std::uint8_t>(d.Buffer.data(), size);
  return d;
}

TEST(DiskRequestBuffers, TheProductIdentificationIsReadOnlyInsideTheAnswer) {
  constexpr std::size_t kFixed = offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties);
  struct Case {
    const char* Name;
    DescriptorAnswer Answer;
    std::optional<std::string> ProductId;
  };
  // An offset counts when it lies behind the fixed part and before the end of the answer. At 100
  // of 100 bytes no byte is left, so there is no text; at kFixed a NUL follows at once, so there
  // is a text and it is empty. The text at 90 fills the last 10 bytes and must end with the
  // answer.
  const Case cases[] = {
      {"text with its blanks", Descriptor(60, 60, "Samsung SSD 860  ", 100), "Samsung SSD 860  "},
      {"offset 0: none reported", Descriptor(0, 60, "ignored", 100), std::nullopt},
      {"offset past the answer", Descriptor(200, 60, "ignored", 100), std::nullopt},
      {"offset at the answer's end", Descriptor(100, 60, "ignored", 100), std::nullopt},
      {"offset inside the fixed part", Descriptor(8, 60, "ignored", 100), std::nullopt},
      {"text up to the end without NUL", Descriptor(90, 90, "0123456789", 100), "0123456789"},
      {"empty text", Descriptor(kFixed, kFixed, "", 100), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::optional<DeviceDescriptor> descriptor = DeviceDescriptorFromBytes(c.Answer.Answer);
    ASSERT_TRUE(descriptor.has_value());
    EXPECT_EQ(descriptor->ProductId, c.ProductId);
  }
  // A bad offset costs just the product text, but a fixed part that lacks one byte means no
  // descriptor at all.
  EXPECT_FALSE(DeviceDescriptorFromBytes(Descriptor(0, 0, "", kFixed - 1).Answer).has_value());
}

TEST(DiskRequestBuffers, TheDescriptorQueryAsksForTheDevicePropertyItself) {
  const Bytes query = DeviceDescriptorQuery();
  // Has to stop the test on failure, since the copy below reads a whole STORAGE_PROPERTY_QUERY
  // from these bytes.
  ASSERT_EQ(query.size(), sizeof(STORAGE_PROPERTY_QUERY));
  STORAGE_PROPERTY_QUERY read;
  std::memcpy(&read, query.data(), sizeof read);
  EXPECT_EQ(read.PropertyId, StorageDeviceProperty);
  EXPECT_EQ(read.QueryType, PropertyStandardQuery);
}

TEST(DiskRequestBuffers, GeometryAndDeviceNumberNeedTheirWholeStructure) {
  DISK_GEOMETRY_EX geometry{};
  geometry.Geometry.MediaType = FixedMedia;
  geometry.Geometry.BytesPerSector = 4096;
  // Larger than 32 bits can hold, so a size read from the low half alone is noticed.
  geometry.DiskSize.QuadPart = 4000787030016LL;
  Bytes bytes(sizeof geometry);
  std::memcpy(bytes.data(), &geometry, sizeof geometry);
  // The variable part after the size is not needed.
  const std::optional<DiskGeometry> read =
      GeometryFromBytes(std::span(bytes).first(offsetof(DISK_GEOMETRY_EX, Data)));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->MediaType, kMediaTypeFixed);
  EXPECT_EQ(read->BytesPerSector, 4096u);
  EXPECT_EQ(read->DiskSize, 4000787030016LL);
  // One byte less cuts off the end of DiskSize, the last field that is needed.
  EXPECT_FALSE(GeometryFromBytes(std::span(bytes).first(offsetof(DISK_GEOMETRY_EX, Data) - 1)));

  // Device 3 and partition 2 differ, so a reader that swaps the two fields fails.
  STORAGE_DEVICE_NUMBER number{FILE_DEVICE_DISK, 3, 2};
  bytes.assign(sizeof number, 0);
  std::memcpy(bytes.data(), &number, sizeof number);
  const std::optional<DeviceNumber> device = DeviceNumberFromBytes(bytes);
  ASSERT_TRUE(device.has_value());
  EXPECT_EQ(device->DeviceType, kDeviceTypeDisk);
  EXPECT_EQ(device->DeviceNumber, 3);
  EXPECT_EQ(device->PartitionNumber, 2);
  EXPECT_FALSE(DeviceNumberFromBytes(std::span(bytes).first(sizeof number - 1)));
}

TEST(DiskRequestBuffers, PartitionUpdatesAreOneWholeSetPartitionInformation) {
  // Sets the type and leaves the style at its default, which therefore has to be MBR to match
  // expectedMark.
  PartitionInfoUpdate mark;
  mark.MbrPartitionType = 0x84;
  PartitionInfoUpdate gpt;
  gpt.PartitionStyle = PartitionStyleGpt;
  gpt.Gpt.PartitionType = kRapidStart;
  gpt.Gpt.PartitionId = PartitionId(7);
  gpt.Gpt.Attributes = 1;
  gpt.Gpt.Name = Name(u"Hibernation");

  SET_PARTITION_INFORMATION_EX expectedMark{};
  expectedMark.PartitionStyle = PARTITION_STYLE_MBR;
  expectedMark.Mbr.PartitionType = 0x84;
  SET_PARTITION_INFORMATION_EX expectedGpt{};
  expectedGpt.PartitionStyle = PARTITION_STYLE_GPT;
  expectedGpt.Gpt.PartitionType = Win(kRapidStart);
  expectedGpt.Gpt.PartitionId = Win(PartitionId(7));
  expectedGpt.Gpt.Attributes = 1;
  std::memcpy(expectedGpt.Gpt.Name, gpt.Gpt.Name.data(), 72);

  struct Case {
    const char* Name;
    PartitionInfoUpdate Update;
    SET_PARTITION_INFORMATION_EX Expected;
  };
  // PARTITION_STYLE_MBR is 0, so the all-zero removal case is an MBR update with partition type 0.
  const Case cases[] = {
      {"mbr type", mark, expectedMark},
      {"mbr removal: all zero", PartitionInfoUpdate{}, SET_PARTITION_INFORMATION_EX{}},
      {"gpt member", gpt, expectedGpt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The full structure size applies to the MBR cases too, although their member needs far less
    // of the union than the GPT one.
    Bytes expected(sizeof(SET_PARTITION_INFORMATION_EX), 0);
    std::memcpy(expected.data(), &c.Expected, sizeof c.Expected);
    EXPECT_EQ(PartitionInfoToBytes(c.Update), expected);
  }
}

}  // namespace
}  // namespace hibernest
