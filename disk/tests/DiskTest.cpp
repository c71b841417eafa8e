// TDisk classifies drives, fills disk records, finds letters and volumes and
// edits single entries as described. Proved on FakeDiskDevices, in-memory disks.
#include <gtest/gtest.h>

#include <cstring>

#include "diag/DebugConsole.h"
#include "disk/Disk.h"
#include "platform/fake/FakeConsole.h"
#include "platform/fake/FakeDiskDevices.h"

namespace hibernest {
namespace {

// The type GUID that Windows gives ordinary data partitions. The optional is dereferenced
// unchecked, so the text must parse.
const Guid kBasicData = *Guid::Parse("EBD0A0A2-B9E5-4433-87C0-68B9B7D26599");
const Guid kRapidStart = *Guid::Parse(kRapidStartGptType);

// A record whose every field holds a value no fill would write, to see what a fill touched.
DiskInfo MarkedRecord() {
  DiskInfo info;
  info.DiskNum = 99;
  info.PartitionStyle = 7;
  info.PartCount = 77;
  for (PartInfo& part : info.Partitions) {
    part.DiskNum = 99;
    part.PartNum = 99;
    part.PartDriveLetter = '?';
    part.PartOffset = 99;
    part.PartLen = 99;
    part.PartId = 0x99;
    part.PartBootable = 0x99;
    part.PartRecognized = 0x99;
    part.PartHiddenSectors = 99;
    part.PartTypeGuid.Bytes.fill(0x99);
    part.PartGuid.Bytes.fill(0x99);
    part.PartAttributes = 99;
    part.PartName.fill(u'?');
  }
  return info;
}

// A field added to PartInfo has to be added here and in MarkedRecord too, or the tests for
// untouched records will not notice a write to it.
bool SamePart(const PartInfo& a, const PartInfo& b) {
  return a.DiskNum == b.DiskNum && a.PartNum == b.PartNum &&
         a.PartDriveLetter == b.PartDriveLetter && a.PartOffset == b.PartOffset &&
         a.PartLen == b.PartLen && a.PartId == b.PartId && a.PartBootable == b.PartBootable &&
         a.PartRecognized == b.PartRecognized && a.PartHiddenSectors == b.PartHiddenSectors &&
         a.PartTypeGuid == b.PartTypeGuid && a.PartGuid == b.PartGuid &&
         a.PartAttributes == b.PartAttributes && a.PartName == b.PartName;
}

// Compares the whole array and not just the first PartCount entries, so a stray write behind the
// last partition shows as well.
bool SameRecord(const DiskInfo& a, const DiskInfo& b) {
  if (a.DiskNum != b.DiskNum || a.PartitionStyle != b.PartitionStyle ||
      a.PartCount != b.PartCount) {
    return false;
  }
  for (std::size_t i = 0; i < a.Partitions.size(); ++i) {
    if (!SamePart(a.Partitions[i], b.Partitions[i])) return false;
  }
  return true;
}

// TDisk and the debug log are single instances that outlast a test unless released. TearDown runs
// before the fixture's members are destroyed, so both are gone before the fakes they work on.
class DiskTest : public ::testing::Test {
 protected:
  void TearDown() override {
    TDisk::ReleaseInstance();
    TDebugConsole::ReleaseInstance();
  }

  // The first call binds TDisk to this fixture's fake and later calls return the same object.
  // Tests may still change the fake between two calls, and TDisk sees the change.
  TDisk& Disk() { return TDisk::GetInstance(devices); }
  // Reading does not empty the list: a test that reads twice finds the earlier lines again.
  std::vector<std::string> LogLines() { return TDebugConsole::GetInstance(false).PendingLines(); }

  FakeDiskDevices devices;
  FakeConsole console;  // outlives the log, which TearDown releases
};

// The two fakes differ in drive 0, which only `other` has. The device type of drive 0 therefore
// tells which fake TDisk is using.
TEST_F(DiskTest, FirstCallBindsThePortUntilReleased) {
  FakeDiskDevices other;
  other.AddFixedDisk(0);
  EXPECT_FALSE(TDisk::HasInstance());
  TDisk& first = TDisk::GetInstance(devices);
  EXPECT_EQ(&TDisk::GetInstance(other), &first);
  EXPECT_EQ(&TDisk::GetInstance(), &first);
  EXPECT_EQ(first.GetDeviceType(0), kDeviceTypeUnknown);  // still on `devices`, which is empty

  TDisk::ReleaseInstance();
  EXPECT_FALSE(TDisk::HasInstance());
  EXPECT_EQ(TDisk::GetInstance(other).GetDeviceType(0), kDeviceTypeDisk);
}

TEST_F(DiskTest, ClassifiesDrives) {
  devices.AddFixedDisk(0);
  devices.AddRemovableDisk(1);
  devices.AddFixedDisk(3).Opens = false;
  devices.AddFixedDisk(4).DeviceType = 2;  // not a disk at all
  struct Case {
    std::int32_t drive;
    std::int32_t deviceType;
    std::int32_t mediaType;
  };
  // Drive 2 does not exist and drive 3 does not open, and both give the same unknown answer. Drive
  // 4 shows that the two queries are independent: its media type is reported although its device
  // type is not that of a disk. The plain numbers make the test fail when a constant changes its
  // value.
  for (const Case& c :
       {Case{0, 7, 12}, Case{1, 7, 11}, Case{2, 34, 0}, Case{3, 34, 0}, Case{4, 2, 12}}) {
    SCOPED_TRACE(c.drive);
    EXPECT_EQ(Disk().GetDeviceType(c.drive), c.deviceType);
    EXPECT_EQ(Disk().GetMediaType(c.drive), c.mediaType);
  }
}

TEST_F(DiskTest, ProductIdKeepsBlanksAndFallsBackToEmptyText) {
  devices.AddFixedDisk(0).ProductId = "WDC WD10EZEX-00B   ";
  devices.AddFixedDisk(1).ProductId.reset();  // the device reports none
  // The length of 10 keeps the zero byte and the text behind it in the string; without it the
  // literal would already end at "ST500" and the cut would go untested.
  devices.AddFixedDisk(2).ProductId = std::string("ST500\0junk", 10);
  EXPECT_EQ(Disk().GetProductId(0), "WDC WD10EZEX-00B   ");
  EXPECT_EQ(Disk().GetProductId(1), "");
  EXPECT_EQ(Disk().GetProductId(2), "ST500");
  EXPECT_EQ(Disk().GetProductId(5), "");  // no such drive
}

// The table has six entries, of which the two empty ones and the container get no number.
// Partitions 1, 2 and 3 thus come from entries 0, 4 and 5 and land side by side in places 0, 1 and
// 2 of the record.
TEST_F(DiskTest, MbrRecordPacksNumberedEntriesAndLeavesTheGptGroup) {
  auto& disk = devices.AddFixedDisk(2, PartitionStyleMbr);
  disk.AddPartition(1, 100, 0x07).Mbr.BootIndicator = true;
  disk.AddEmptyEntry();
  disk.AddContainer(101, 500);
  disk.AddEmptyEntry();
  disk.AddPartition(102, 200, 0x84).Mbr.HiddenSectors = 2048;
  disk.AddPartition(303, 200, 0x83);
  devices.AddLetter('D', 2, 1);

  // The record starts out full of marks, so a field that the fill skips can be told from one that
  // it set to zero.
  DiskInfo info = MarkedRecord();
  const DiskInfo before = info;
  ASSERT_TRUE(Disk().ReadDiskInfo(info, 2));

  EXPECT_EQ(info.DiskNum, 2);
  EXPECT_EQ(info.PartitionStyle, PartitionStyleMbr);
  ASSERT_EQ(info.PartCount, 3);
  const PartInfo& first = info.Partitions[0];
  EXPECT_EQ(first.DiskNum, 2);
  EXPECT_EQ(first.PartNum, 1);
  EXPECT_EQ(first.PartDriveLetter, 'D');
  EXPECT_EQ(first.PartOffset, 1 * FakeDiskDevices::kMB);
  EXPECT_EQ(first.PartLen, 100 * FakeDiskDevices::kMB);
  EXPECT_EQ(first.PartId, 0x07);
  EXPECT_EQ(first.PartBootable, 1);
  EXPECT_EQ(first.PartRecognized, 1);
  const PartInfo& logical = info.Partitions[1];
  EXPECT_EQ(logical.PartNum, 2);
  // A blank, not a zero byte, stands for a partition without a letter.
  EXPECT_EQ(logical.PartDriveLetter, ' ');
  EXPECT_EQ(logical.PartId, 0x84);
  EXPECT_EQ(logical.PartBootable, 0);
  EXPECT_EQ(logical.PartHiddenSectors, 2048u);
  EXPECT_EQ(info.Partitions[2].PartNum, 3);
  for (int i = 0; i < 3; ++i) {  // the GPT group is not touched
    EXPECT_EQ(info.Partitions[i].PartTypeGuid, before.Partitions[i].PartTypeGuid);
    EXPECT_EQ(info.Partitions[i].PartName, before.Partitions[i].PartName);
    EXPECT_EQ(info.Partitions[i].PartAttributes, 99u);
  }
  // The fill stops at PartCount and does not clear the rest, so entries behind it may hold values
  // of an earlier read.
  EXPECT_TRUE(SamePart(info.Partitions[3], before.Partitions[3]));  // past PartCount
}

TEST_F(DiskTest, GptRecordCopiesTheGptGroupAndLeavesTheMbrGroup) {
  auto& disk = devices.AddFixedDisk(0, PartitionStyleGpt);
  auto& entry = disk.AddGptPartition(1, 500, kBasicData);
  // Bits 0 and 63 are set, so an attribute value cut to 32 bits on its way would fail.
  entry.Gpt.Attributes = 0x8000000000000001ull;
  entry.Gpt.Name = {u'D', u'a', u't', u'\x00e4'};

  DiskInfo info = MarkedRecord();
  ASSERT_TRUE(Disk().ReadDiskInfo(info, 0));
  EXPECT_EQ(info.PartitionStyle, PartitionStyleGpt);
  ASSERT_EQ(info.PartCount, 1);
  const PartInfo& part = info.Partitions[0];
  EXPECT_EQ(part.PartTypeGuid, kBasicData);
  EXPECT_EQ(part.PartGuid, entry.Gpt.PartitionId);
  EXPECT_EQ(part.PartAttributes, 0x8000000000000001ull);
  EXPECT_EQ(part.PartName, entry.Gpt.Name);
  // The MBR fields keep their marks: on a GPT disk they say nothing about the partition.
  EXPECT_EQ(part.PartId, 0x99);
  EXPECT_EQ(part.PartBootable, 0x99);
  EXPECT_EQ(part.PartHiddenSectors, 99u);
}

// A raw disk belongs to neither group. Its entry still counts and gets its length, while the marks
// in the MBR and the GPT fields stay.
TEST_F(DiskTest, RawEntriesGetOnlyTheCommonFields) {
  auto& disk = devices.AddFixedDisk(0, PartitionStyleRaw);
  disk.AddPartition(0, 1000);
  DiskInfo info = MarkedRecord();
  ASSERT_TRUE(Disk().ReadDiskInfo(info, 0));
  EXPECT_EQ(info.PartitionStyle, PartitionStyleRaw);
  ASSERT_EQ(info.PartCount, 1);
  EXPECT_EQ(info.Partitions[0].PartLen, 1000 * FakeDiskDevices::kMB);
  EXPECT_EQ(info.Partitions[0].PartId, 0x99);
  EXPECT_EQ(info.Partitions[0].PartAttributes, 99u);
}

// Drive 0 has an unreadable layout, drive 1 has 130 entries, more than a layout read takes, and
// drive 2 does not exist. ReadDiskInfo may touch the caller's record only once the layout has been
// read, so that a failed refresh keeps the old one whole.
TEST_F(DiskTest, FailedReadsLeaveTheRecordUntouched) {
  devices.AddFixedDisk(0).LayoutReadable = false;
  auto& crowded = devices.AddFixedDisk(1, PartitionStyleGpt);
  for (int i = 0; i < 130; ++i) crowded.AddGptPartition(1 + i, 1, kBasicData);
  for (std::int32_t drive : {0, 1, 2}) {
    SCOPED_TRACE(drive);
    DiskInfo info = MarkedRecord();
    EXPECT_FALSE(Disk().ReadDiskInfo(info, drive));
    EXPECT_TRUE(SameRecord(info, MarkedRecord()));
  }
}

// Two limits meet here. The layout read still copes with 129 entries, and the record holds 128
// partitions; the container uses up an entry of the first limit but no place in the second.
TEST_F(DiskTest, KeepsTheFirst128NumberedEntries) {
  auto& disk = devices.AddFixedDisk(0, PartitionStyleMbr);
  disk.AddContainer(0, 200000);  // 129 entries in all: still readable
  for (int i = 0; i < 128; ++i) disk.AddPartition(1 + i, 1);
  DiskInfo info;
  ASSERT_TRUE(Disk().ReadDiskInfo(info, 0));
  EXPECT_EQ(info.PartCount, 128);
  EXPECT_EQ(info.Partitions[127].PartNum, 128);

  // Partition 129 is dropped and the read still succeeds, so a true result does not promise that
  // the record lists the whole disk.
  auto& more = devices.AddFixedDisk(1, PartitionStyleMbr);  // 129 numbered entries
  for (int i = 0; i < 129; ++i) more.AddPartition(1 + i, 1);
  ASSERT_TRUE(Disk().ReadDiskInfo(info, 1));
  EXPECT_EQ(info.PartCount, 128);
  EXPECT_EQ(info.Partitions[127].PartNum, 128);
}

TEST_F(DiskTest, DriveLetterSearchEdgeCases) {
  // Each case fills a fake of its own, which already has disk 0 with partition 1, and then asks
  // for the letter of that partition. The lambdas capture nothing, which lets them convert to a
  // plain function pointer.
  struct Case {
    const char* what;
    void (*setUp)(FakeDiskDevices&);
    char expected;
  };
  const Case cases[] = {
      {"no letters", [](FakeDiskDevices&) {}, ' '},
      {"the letter of the partition", [](FakeDiskDevices& d) { d.AddLetter('E', 0, 1); }, 'E'},
      {"the lowest of two letters",
       [](FakeDiskDevices& d) {
         // K is added before F, so the answer follows the alphabet and not the order in which
         // letters were added.
         d.AddLetter('K', 0, 1);
         d.AddLetter('F', 0, 1);
       },
       'F'},
      {"A and B are never tried",
       [](FakeDiskDevices& d) {
         d.AddLetter('A', 0, 1);
         d.AddLetter('B', 0, 1);
       },
       ' '},
      {"Z is tried", [](FakeDiskDevices& d) { d.AddLetter('Z', 0, 1); }, 'Z'},
      {"other partition, other disk",
       [](FakeDiskDevices& d) {
         // One letter has the right disk and the other the right partition number; a match needs
         // both.
         d.AddLetter('C', 0, 2);
         d.AddLetter('D', 1, 1);
       },
       ' '},
      {"removable volumes are skipped",
       [](FakeDiskDevices& d) {
         // E leads to the wanted partition and comes first, yet its removable volume is passed
         // over and the search goes on to G.
         d.AddLetter('E', 0, 1).MediaType = kMediaTypeRemovable;
         d.AddLetter('G', 0, 1);
       },
       'G'},
      {"a volume that cannot be opened is no match",
       [](FakeDiskDevices& d) {
         // A volume that fails must not end the search, or H would never be reached.
         d.AddLetter('E', 0, 1).Opens = false;
         d.AddLetter('H', 0, 1);
       },
       'H'},
      {"a volume whose number cannot be read is no match",
       [](FakeDiskDevices& d) {
         d.AddLetter('E', 0, 1).Queryable = false;
         d.AddLetter('I', 0, 1);
       },
       'I'},
      {"letters in use without a volume",
       [](FakeDiskDevices& d) {
         // All 26 low bits are set, so every letter counts as in use while only X has a volume
         // behind it.
         d.ExtraLetters = 0x3FFFFFF;
         d.AddLetter('X', 0, 1);
       },
       'X'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDiskDevices fake;
    fake.AddFixedDisk(0).AddPartition(1, 100);
    c.setUp(fake);
    // GetInstance ignores its argument while an instance exists. Without the release, later cases
    // would run on the first case's fake, which is destroyed by then.
    TDisk::ReleaseInstance();
    EXPECT_EQ(TDisk::GetInstance(fake).FindDriveLetter(0, 1), c.expected);
  }
}

TEST_F(DiskTest, VolumeSearchEdgeCases) {
  // The fake now has no volumes but those added below, so the order and the failures of the search
  // are under the test's control.
  devices.AutoVolumes = false;
  devices.AddFixedDisk(0);
  const std::string first = devices.AddVolume(0, 1).Path;
  devices.AddVolume(0, 2).Queryable = false;
  const std::string hidden = devices.AddVolume(0, 3, true).Path;
  const std::string again = devices.AddVolume(0, 4).Path;
  devices.AddVolume(0, 4).Queryable = false;  // fails after a match: the match stays
  devices.AddVolume(1, 4);
  devices.AddVolume(0, 5);
  const std::string lastOfTwo = devices.AddVolume(0, 5).Path;

  EXPECT_EQ(Disk().FindVolumePath(0, 1), first);
  EXPECT_EQ(Disk().FindVolumePath(0, 2), "");
  EXPECT_EQ(Disk().FindVolumePath(0, 3), hidden);  // the hidden class is searched second
  EXPECT_EQ(Disk().FindVolumePath(0, 4), again);
  EXPECT_EQ(Disk().FindVolumePath(0, 9), "");
  // This call searches a single class. Partition 1 has its volume in the ordinary class, so the
  // hidden one gives nothing.
  EXPECT_EQ(Disk().FindInterfacePath(kHiddenVolumeInterfaceClass, 0, 1), "");
  // Two volumes lead to partition 5: the one listed last wins.
  EXPECT_EQ(Disk().FindVolumePath(0, 5), lastOfTwo);

  // A list that cannot be read gives the same empty path as a partition without a volume; callers
  // cannot tell the two apart.
  devices.InterfaceListFails = true;
  EXPECT_EQ(Disk().FindVolumePath(0, 1), "");
}

TEST_F(DiskTest, SetMbrPartitionTypeLogsAndChangesTheType) {
  // The log is created here with the fake console, before TDisk can write to it; later calls of
  // GetInstance return this same log.
  TDebugConsole::GetInstance(true, &console);
  auto& disk = devices.AddFixedDisk(1);
  disk.AddPartition(1, 100);
  disk.AddPartition(101, 100);
  disk.AddPartition(201, 100, 0x06);

  // Partition 3 goes from 0x06 to 0x84, and its neighbour must keep 0x07. The rows begin with an
  // empty one that sets the block off from earlier output.
  EXPECT_TRUE(Disk().SetMbrPartitionType(1, 3, kRapidStartMbrType));
  EXPECT_EQ(console.Rows(), (std::vector<std::string>{"", "SetMbrPartitionType", "DiskNum=1",
                                                      "PartNum=3", "PartType=0x84", "res=True"}));
  EXPECT_EQ(console.Pieces[0].attribute, LogHeading);
  EXPECT_EQ(disk.Layout.Entries[2].Mbr.PartitionType, 0x84);
  EXPECT_EQ(disk.Layout.Entries[1].Mbr.PartitionType, 0x07);

  // Clearing the pieces leaves just the second call's rows. A failed change logs its full block
  // too, and 0x0C shows that the type is padded to two digits.
  console.Pieces.clear();
  EXPECT_FALSE(Disk().SetMbrPartitionType(1, 7, 0x0C));  // no volume for it
  EXPECT_EQ(console.Rows(), (std::vector<std::string>{"", "SetMbrPartitionType", "DiskNum=1",
                                                      "PartNum=7", "PartType=0x0C", "res=False"}));
}

TEST_F(DiskTest, MbrEditsFailWithoutAVolumeOrWhenRefused) {
  auto& disk = devices.AddFixedDisk(0);
  disk.AddPartition(1, 100);
  // Without a volume both edits fail before a write is tried, which the call count of zero proves.
  // With volumes back, the write is reached and the drive refuses it.
  devices.AutoVolumes = false;
  EXPECT_FALSE(Disk().SetMbrPartitionType(0, 1, 0x84));
  EXPECT_FALSE(Disk().DeletePartition(0, 1));
  EXPECT_EQ(devices.CountCalls("WritePartitionInfo"), 0);

  devices.AutoVolumes = true;
  disk.RefusesWrites = true;
  EXPECT_FALSE(Disk().SetMbrPartitionType(0, 1, 0x84));
  EXPECT_FALSE(Disk().DeletePartition(0, 1));
  EXPECT_EQ(disk.Layout.Entries.size(), 1u);
}

// An MBR partition is deleted by writing type 0 to its volume, not by rewriting the disk's layout.
// The test checks both the request that was sent and its effect on the next read.
TEST_F(DiskTest, DeletePartitionSendsTheEmptyTypeToTheVolume) {
  auto& disk = devices.AddFixedDisk(0);
  disk.AddPartition(1, 100);
  disk.AddPartition(101, 100);
  EXPECT_TRUE(Disk().DeletePartition(0, 2));
  EXPECT_EQ(LogLines(), std::vector<std::string>{"TDisk::DeletePartition"});
  ASSERT_EQ(devices.PartitionInfoWrites.size(), 1u);
  EXPECT_EQ(devices.PartitionInfoWrites[0].PartitionStyle, PartitionStyleMbr);
  EXPECT_EQ(devices.PartitionInfoWrites[0].MbrPartitionType, 0);
  DiskInfo info;
  ASSERT_TRUE(Disk().ReadDiskInfo(info, 0));
  EXPECT_EQ(info.PartCount, 1);
}

TEST_F(DiskTest, SetGptPartitionTypeGivesAFreshUniqueGuidEachCall) {
  auto& disk = devices.AddFixedDisk(0, PartitionStyleGpt);
  disk.AddGptPartition(1, 100, kBasicData);
  auto& target = disk.AddGptPartition(101, 100, kBasicData);
  target.Gpt.Attributes = 0x1;
  target.Gpt.Name = {u'x'};
  // The layout is copied because `disk` and `target` refer to the live entries, which the calls
  // below change.
  const DriveLayout before = disk.Layout;

  ASSERT_TRUE(Disk().SetGptPartitionType(0, 2, kRapidStart));
  // Held by value, since the second call replaces the GUID in the entry.
  const Guid firstId = disk.Layout.Entries[1].Gpt.PartitionId;
  ASSERT_TRUE(Disk().SetGptPartitionType(0, 2, kRapidStart));
  const PartitionEntry& changed = disk.Layout.Entries[1];
  EXPECT_EQ(changed.Gpt.PartitionType, kRapidStart);
  EXPECT_NE(changed.Gpt.PartitionId, firstId);
  EXPECT_NE(firstId, before.Entries[1].Gpt.PartitionId);
  // The GUID in the entry is the last one the port issued, so TDisk gets it from there.
  EXPECT_EQ(devices.IssuedGuids.back(), changed.Gpt.PartitionId);
  // Everything else stays as read.
  PartitionEntry expected = before.Entries[1];
  // The expected entry is the old one with two fields replaced, so a lost name, attribute or
  // offset fails the comparison.
  expected.Gpt.PartitionType = kRapidStart;
  expected.Gpt.PartitionId = changed.Gpt.PartitionId;
  EXPECT_EQ(changed, expected);
  EXPECT_EQ(disk.Layout.Entries[0], before.Entries[0]);
  EXPECT_EQ(disk.Layout.GptDiskId, before.GptDiskId);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"FileName=\\\\.\\PhysicalDrive0",
                                                  "FileName=\\\\.\\PhysicalDrive0"}));
}

// Deleting from the layout blanks the entry in place, so the list keeps its three entries. The
// record packs the two that remain, and the second still has number 3: a place in the record does
// not give the partition number.
TEST_F(DiskTest, DeleteLayoutEntryClearsTheEntryAndKeepsTheCount) {
  auto& disk = devices.AddFixedDisk(0, PartitionStyleGpt);
  disk.AddGptPartition(1, 100, kBasicData);
  disk.AddGptPartition(101, 100, kRapidStart);
  disk.AddGptPartition(201, 100, kBasicData);
  ASSERT_TRUE(Disk().DeleteLayoutEntry(0, 2));
  ASSERT_EQ(disk.Layout.Entries.size(), 3u);
  EXPECT_EQ(disk.Layout.Entries[1], PartitionEntry{});
  DiskInfo info;
  ASSERT_TRUE(Disk().ReadDiskInfo(info, 0));
  ASSERT_EQ(info.PartCount, 2);
  EXPECT_EQ(info.Partitions[1].PartNum, 3);
}

TEST_F(DiskTest, GptEditsThatCannotBeMadeWriteNothing) {
  auto& gpt = devices.AddFixedDisk(0, PartitionStyleGpt);
  gpt.AddGptPartition(1, 100, kBasicData);
  devices.AddFixedDisk(1, PartitionStyleMbr).AddPartition(1, 100);
  devices.AddFixedDisk(2, PartitionStyleGpt).LayoutReadable = false;
  struct Case {
    const char* what;
    std::int32_t drive;
    std::int32_t partition;
  };
  // The MBR disk does have a partition 1, so it is the partition style that stops the edit there.
  // All cases must fail before the drive is opened for writing, which is why the log stays empty
  // as well.
  for (const Case& c : {Case{"no such partition", 0, 5}, Case{"partition number 0", 0, 0},
                        Case{"an MBR disk", 1, 1}, Case{"an unreadable layout", 2, 1},
                        Case{"no such drive", 7, 1}}) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(Disk().SetGptPartitionType(c.drive, c.partition, kRapidStart));
    EXPECT_FALSE(Disk().DeleteLayoutEntry(c.drive, c.partition));
  }
  EXPECT_EQ(devices.CountCalls("WriteLayout"), 0);
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(DiskTest, LayoutWritesLogTheDriveOnlyOnceItOpened) {
  auto& disk = devices.AddFixedDisk(0, PartitionStyleGpt);
  disk.AddGptPartition(1, 100, kBasicData);
  // The drive opens and then refuses the write, so the line is logged although the edit fails.
  disk.RefusesWrites = true;
  EXPECT_FALSE(Disk().DeleteLayoutEntry(0, 1));
  EXPECT_EQ(LogLines(), std::vector<std::string>{"FileName=\\\\.\\PhysicalDrive0"});

  // The layout can still be read, but the drive no longer opens for writing. The log keeps its one
  // line from before and gains none.
  disk.OpensForWriting = false;
  EXPECT_FALSE(Disk().SetGptPartitionType(0, 1, kRapidStart));
  EXPECT_EQ(LogLines().size(), 1u);
  EXPECT_EQ(disk.Layout.Entries[0].Gpt.PartitionType, kBasicData);
}

// Comparing the text catches a wrong byte order in the first three groups, which a GUID stores in
// a different order than it prints them.
TEST(DiskConstantsTest, VolumeInterfaceClassesReadAsTheirRegistryForms) {
  EXPECT_EQ(kVolumeInterfaceClass.ToString(), "{53F5630D-B6BF-11D0-94F2-00A0C91EFB8B}");
  EXPECT_EQ(kHiddenVolumeInterfaceClass.ToString(), "{7F108A28-9833-4B3B-B780-2C6B5FA5C062}");
}

}  // namespace
}  // namespace hibernest
