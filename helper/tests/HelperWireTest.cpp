// The helper's frames and records: what one side writes the other reads back
// whole, split anywhere, and a frame or record that is cut short or too long is never taken.
#include <gtest/gtest.h>

#include <string>

#include "platform/remote/HelperRecords.h"
#include "platform/remote/HelperWire.h"

namespace hibernest {
namespace {

TEST(HelperWireTest, FramesComeOutWholeHoweverTheBytesArrive) {
  const Frame first{FrameKind::QueryLayout, 7, WireWriter().Text("/dev/loop0").Take()};
  const Frame second{FrameKind::Output, 8, std::string(3000, 'x')};
  const std::string stream = EncodeFrame(first) + EncodeFrame(second);
  // Pieces of 1 and 3 bytes split even the four-byte length of a frame. 4096 is more than the 3000
  // characters of the second body, so one Append can complete more than one frame, which is why
  // Next is called until it gives nothing.
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
    FrameReader reader;
    std::vector<Frame> frames;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      reader.Append(std::string_view(stream).substr(at, piece));
      while (auto frame = reader.Next()) frames.push_back(*frame);
    }
    EXPECT_EQ(frames, (std::vector<Frame>{first, second})) << "pieces of " << piece;
    // No bytes may be left waiting once the last frame is out.
    EXPECT_FALSE(reader.Partial());
  }
}

TEST(HelperWireTest, ALengthOutOfBoundsBreaksTheStreamForGood) {
  // The first two lengths lie above the limit, 0 and 4 below the least that a frame takes.
  for (std::uint32_t length : {kMaxFrameBody + 1, 0xFFFFFFFFu, 0u, 4u}) {
    FrameReader reader;
    reader.Append(WireWriter().U32(length).Bytes());
    // A well-formed frame follows the bad length. The reader must not pick it up, since after a
    // wrong length nothing tells where the next frame begins.
    reader.Append(EncodeFrame(Frame{FrameKind::Hello, 1, {}}));
    EXPECT_FALSE(reader.Next()) << length;
    EXPECT_TRUE(reader.Broken()) << length;
    EXPECT_FALSE(reader.Next()) << length;
  }
}

TEST(HelperWireTest, ALayoutTravelsWholeAndACutOneIsRefused) {
  DriveLayout layout;
  layout.PartitionStyle = 1;
  layout.GptDiskId = *Guid::Parse("01234567-89AB-CDEF-0123-456789ABCDEF");
  layout.GptMaxPartitionCount = 128;
  PartitionEntry entry;
  entry.PartitionStyle = 1;
  entry.StartingOffset = 1 << 20;
  entry.PartitionLength = std::int64_t{8} << 30;
  entry.PartitionNumber = 2;
  entry.Gpt.PartitionType = *Guid::Parse("D3BFE2DE-3DAF-11DF-BA40-E3A556D89593");
  entry.Gpt.Name = {u'R', u'a', u'p', u'i', u'd'};
  layout.Entries = {entry, entry};
  layout.TableDamage = "the first of the partition table's two copies is damaged";

  WireWriter out;
  Put(out, std::optional<DriveLayout>(layout));
  const std::string bytes = out.Take();
  WireReader in(bytes);
  std::optional<DriveLayout> back;
  Take(in, back);
  ASSERT_TRUE(in.AtEnd() && back);
  EXPECT_EQ(back->GptDiskId, layout.GptDiskId);
  EXPECT_EQ(back->Entries, layout.Entries);
  EXPECT_EQ(back->TableDamage, layout.TableDamage);

  for (std::size_t cut : {std::size_t{1}, bytes.size() / 2, bytes.size() - 1}) {
    WireReader shorter(std::string_view(bytes).substr(0, cut));
    Take(shorter, back);
    EXPECT_FALSE(shorter.Ok()) << cut;
  }
  // A count of entries far beyond the bytes that follow fails at the first missing one.
  WireWriter lying;
  lying.I32(1).U32(0).Id(Guid{}).I64(0).I64(0).U32(128).U32(0xFFFFFFFF);
  WireReader liar(lying.Bytes());
  DriveLayout never;
  Take(liar, never);
  EXPECT_FALSE(liar.Ok());
}

TEST(HelperWireTest, AReadOnlyDriveAndTheInterpretersErrorPrefixTravelWhole) {
  WireWriter out;
  // ReadOnly is false by default, so true here shows a field lost on the way; the size of 1 TiB
  // shows one cut to 32 bits.
  Put(out, DiskGeometry{kMediaTypeFixed, 4096, std::int64_t{1} << 40, true});
  Put(out, InterpreterProgram{"/usr/bin/hibernest-diskpart", true, 5, "hibernest-diskpart: line "});
  const std::string bytes = out.Take();
  WireReader in(bytes);
  DiskGeometry geometry;
  InterpreterProgram program;
  Take(in, geometry);
  Take(in, program);
  ASSERT_TRUE(in.AtEnd());
  EXPECT_TRUE(geometry.ReadOnly);
  EXPECT_EQ(geometry.BytesPerSector, 4096u);
  EXPECT_EQ(program.ErrorLinePrefix, "hibernest-diskpart: line ");
  EXPECT_EQ(program.DeviceInUseCode, 5u);
}

TEST(HelperWireTest, TheRapidStartSettingsTravelWholeAndAnUnknownProblemIsRefused) {
  const WakeupChange change{1440, false, false};
  const WakeupState state{WakeupValues{0x83, 1440}, WakeupProblem::Refused, "wakeup_events = 3"};
  WireWriter out;
  Put(out, change);
  Put(out, state);
  const std::string bytes = out.Take();
  WireReader in(bytes);
  WakeupChange changeBack;
  WakeupState stateBack;
  Take(in, changeBack);
  Take(in, stateBack);
  ASSERT_TRUE(in.AtEnd());
  EXPECT_EQ(changeBack, change);
  EXPECT_EQ(stateBack, state);

  WireWriter unknown;
  // Without values the record starts with their flag at byte 0 and the problem at byte 1. With
  // values present, index 1 would fall into them instead.
  Put(unknown, WakeupState{std::nullopt, WakeupProblem::Failed, "x"});
  std::string strange = unknown.Take();
  strange[1] = static_cast<char>(0x7F);  // after the flag of the values: the problem
  WireReader liar(strange);
  Take(liar, stateBack);
  EXPECT_FALSE(liar.Ok());
}

}  // namespace
}  // namespace hibernest
