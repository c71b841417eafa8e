// The inventory lists exactly the readable fixed disks, logs them field by field
// and finds the first hibernation partition. Proved on fake disks whose drive
// numbers, styles and partition types each case chooses.
#include <gtest/gtest.h>

#include "app/tests/WindowFixture.h"

namespace hibernest::testing {
namespace {

const Guid kRapidStart = *Guid::Parse(kRapidStartGptType);
const Guid kBasicData = *Guid::Parse("EBD0A0A2-B9E5-4433-87C0-68B6D1C87A86");

class InventoryTest : public WindowFixture {};

TEST_F(InventoryTest, KeepsFixedDisksInDriveOrderAndSkipsRemovables) {
  AddDisk(0);
  fakes.disks.AddRemovableDisk(1);  // a USB stick
  AddDisk(2);
  fakes.disks.AddFixedDisk(3).DeviceType = kDeviceTypeUnknown;  // not a disk drive
  Construct();

  ASSERT_EQ(form->DiskCount, 2);
  EXPECT_EQ(form->Disks[0].DiskNum, 0);
  EXPECT_EQ(form->Disks[1].DiskNum, 2);
  // The index is the position in the inventory, the number the drive's own.
  const auto lines = Log();
  const auto heading = std::find(lines.begin(), lines.end(), "DiskIndex=1");
  ASSERT_NE(heading, lines.end());
  EXPECT_EQ(*(heading + 1), "DiskNum=2");
}

TEST_F(InventoryTest, DumpsEveryDiskAndPartition) {
  auto& mbr = fakes.disks.AddFixedDisk(0, PartitionStyleMbr);
  mbr.AddPartition(1, 102400, 0x07).Mbr.BootIndicator = true;
  mbr.AddPartition(102401, 4096, 0x84);
  auto& gpt = fakes.disks.AddFixedDisk(1, PartitionStyleGpt);
  gpt.AddGptPartition(1, 2048, kRapidStart);
  fakes.disks.AddFixedDisk(2, PartitionStyleRaw);
  fakes.disks.AddFixedDisk(3, PartitionStyleMbr);  // no partitions
  Construct();
  const std::size_t mark = Log().size();
  form->ScanDisks();
  form->FindRapidStartPart();

  const std::vector<std::string> expected = {
      "DiskIndex=0",
      "DiskNum=0",
      "PartitionStyle=MBR",
      "PartCount=2",
      "PartIndex=0",
      "PartNum=1",
      "PartDriveLetter= ",
      "PartBootable=True",
      "PartId=0x07",
      "PartLen=102400MB (107374182400)",
      "PartOffset=1MB (1048576)",
      "PartIndex=1",
      "PartNum=2",
      "PartDriveLetter= ",
      "PartBootable=False",
      "PartId=0x84",
      "PartLen=4096MB (4294967296)",
      "PartOffset=102401MB (107375230976)",
      "DiskIndex=1",
      "DiskNum=1",
      "PartitionStyle=GPT",
      "PartCount=1",
      "PartIndex=0",
      "PartNum=1",
      "PartDriveLetter= ",
      "PartId={D3BFE2DE-3DAF-11DF-BA40-E3A556D89593}",
      "PartLen=2048MB (2147483648)",
      "PartOffset=1MB (1048576)",
      "DiskIndex=2",
      "DiskNum=2",
      "PartitionStyle=RAW",
      "PartCount=0",
      "DiskIndex=3",
      "DiskNum=3",
      "PartitionStyle=MBR",
      "PartCount=0",
      "RapidStartDiskIndex=0",
      "RapidStartPartIndex=1",
  };
  EXPECT_EQ(LogSince(mark), expected);
}

TEST_F(InventoryTest, DriveLettersAndOddSizesAreLoggedAsTheyAre) {
  auto& disk = fakes.disks.AddFixedDisk(0);
  auto& part = disk.AddPartition(1, 10);
  part.PartitionLength += 1048575;  // a remainder below one MB is dropped
  fakes.disks.AddLetter('D', 0, 1);
  Construct();
  EXPECT_EQ(LogLines("PartDriveLetter="), std::vector<std::string>{"PartDriveLetter=D"});
  EXPECT_EQ(LogLines("PartLen="), std::vector<std::string>{"PartLen=10MB (11534335)"});
}

struct FindCase {
  const char* name;
  std::int32_t firstStyle;
  std::uint8_t firstType;  // MBR type of the first disk's partition
  bool secondHasGuid;      // the second disk (GPT) carries the hibernation type GUID
  std::int32_t disk;
  std::int32_t part;
};

class FindTable : public InventoryTest, public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindTable, FirstInInventoryOrderWins) {
  const FindCase& c = GetParam();
  auto& first = fakes.disks.AddFixedDisk(0, c.firstStyle);
  first.AddPartition(1, 1024, 0x07);
  first.AddPartition(1025, 1024, c.firstType);
  auto& second = fakes.disks.AddFixedDisk(1, PartitionStyleGpt);
  second.AddGptPartition(1, 100, kBasicData);
  second.AddGptPartition(101, 100, c.secondHasGuid ? kRapidStart : kBasicData);
  Construct();

  EXPECT_EQ(form->FindRapidStartPart(), c.disk >= 0);
  EXPECT_EQ(form->RapidStartDiskIndex, c.disk);
  EXPECT_EQ(form->RapidStartPartIndex, c.part);
  EXPECT_EQ(LogLines("RapidStart").back(), "RapidStartPartIndex=" + std::to_string(c.part));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindTable,
    ::testing::Values(FindCase{"MbrBeforeGpt", PartitionStyleMbr, 0x84, true, 0, 1},
                      FindCase{"GptWhenMbrHasNone", PartitionStyleMbr, 0x07, true, 1, 1},
                      FindCase{"NoneAnywhere", PartitionStyleMbr, 0x07, false, -1, -1}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(InventoryTest, GptDiskIsTestedByTheTypeGuidOnly) {
  // Record 0 first holds an MBR disk with 0x84; then drive 0 becomes a GPT disk.
  // Its records keep the old type byte, which must not count on GPT.
  fakes.disks.AddFixedDisk(0, PartitionStyleMbr).AddPartition(1, 4096, 0x84);
  Construct();
  ASSERT_TRUE(form->FindRapidStartPart());

  auto& disk = *fakes.disks.FindDisk(0);
  disk.Layout = {};
  disk.Layout.PartitionStyle = PartitionStyleGpt;
  disk.AddGptPartition(1, 4096, kBasicData);
  form->ScanDisks();
  ASSERT_EQ(form->Disks[0].Partitions[0].PartId, 0x84);  // the stale byte is still there
  EXPECT_FALSE(form->FindRapidStartPart());
  EXPECT_EQ(form->RapidStartDiskIndex, -1);
}

TEST_F(InventoryTest, UnreadableDiskIsLeftOutNeverFilledWithAnotherDrivesRecord) {
  AddDisk(0, "FIRST");
  auto& second = AddDisk(1, "SECOND");
  second.AddPartition(200 * 1024, 4096, 0x84);
  Construct();
  ASSERT_EQ(form->DiskCount, 2);
  ASSERT_EQ(form->RapidStartDiskIndex, 1);

  // Drive 0 can no longer be read: record 0 must now describe drive 1, and the
  // hibernation partition is on inventory index 0.
  fakes.disks.FindDisk(0)->LayoutReadable = false;
  const std::size_t mark = Log().size();
  form->ScanDisks();
  form->FindRapidStartPart();

  ASSERT_EQ(form->DiskCount, 1);
  EXPECT_EQ(form->Disks[0].DiskNum, 1);
  EXPECT_EQ(form->Disks[0].PartCount, 2);
  EXPECT_EQ(form->RapidStartDiskIndex, 0);
  const auto written = LogSince(mark);
  EXPECT_EQ(written.front(), "DiskNum=0 left out: its partition layout cannot be read");
  EXPECT_EQ(std::count(written.begin(), written.end(), "DiskNum=0"), 0);
}

TEST_F(InventoryTest, NothingButDrivesZeroToSixtyThreeIsAsked) {
  AddDisk(63);
  AddDisk(64);
  Construct();
  ASSERT_EQ(form->DiskCount, 1);
  EXPECT_EQ(form->Disks[0].DiskNum, 63);
}

}  // namespace
}  // namespace hibernest::testing
