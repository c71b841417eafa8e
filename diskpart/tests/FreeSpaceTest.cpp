// Placement and table rules: first fit at 1 MB boundaries, the boot-record gaps
// of logical partitions, growth limits, numbering, and the checks every table
// must pass. Small tables built by hand, sizes in MB of 2048 sectors.
#include <gtest/gtest.h>

#include "diskpart/FreeSpace.h"
#include "diskpart/TableRules.h"
#include "platform/fake/FakePartitionTables.h"

namespace hibernest {
namespace {

constexpr std::uint64_t kMB = 2048;
using Tables = FakePartitionTables;

TEST(FreeSpaceTest, FirstFitTakesTheFirstRegionThatHoldsItNotTheLargest) {
  // GPT, 256 MB: free 1-2 MB (small), 10-50 MB, and 60 MB to the end (largest).
  PartitionTable gpt = Tables::Gpt(256);
  Tables::AddPartition(gpt, 1, PartitionRole::Primary, 2, 8);
  Tables::AddPartition(gpt, 3, PartitionRole::Primary, 50, 10);
  EXPECT_EQ(FirstFit(gpt, PartitionRole::Primary, 1 * kMB), 1 * kMB);
  EXPECT_EQ(FirstFit(gpt, PartitionRole::Primary, 40 * kMB), 10 * kMB);
  EXPECT_EQ(FirstFit(gpt, PartitionRole::Primary, 41 * kMB), 60 * kMB);
  // The last usable sector is 34 before the end: 196 MB less those sectors fit, 196 MB do not.
  EXPECT_EQ(FirstFit(gpt, PartitionRole::Primary, 196 * kMB - 33), 60 * kMB);
  EXPECT_EQ(FirstFit(gpt, PartitionRole::Primary, 196 * kMB), std::nullopt);
  EXPECT_EQ(LargestFit(gpt, PartitionRole::Primary), 196 * kMB - 33);
  EXPECT_EQ(FirstFit(gpt, PartitionRole::Logical, kMB), std::nullopt);
  EXPECT_EQ(NewPartitionNumber(gpt, PartitionRole::Primary), 2);
}

TEST(FreeSpaceTest, StartsAreAlignedToAMegabyte) {
  PartitionTable mbr = Tables::Mbr(64);
  TablePartition& odd = Tables::AddPartition(mbr, 1, PartitionRole::Primary, 1, 4);
  odd.SizeSectors += 7;  // ends 7 sectors into the sixth MB
  EXPECT_EQ(FirstFit(mbr, PartitionRole::Primary, kMB), 6 * kMB);
  EXPECT_EQ(FreeRegions(mbr, PartitionRole::Primary).front().First, 5 * kMB + 7);
  // With 4096-byte sectors a MB is 256 sectors.
  PartitionTable large = Tables::Gpt(64);
  large.SectorSize = 4096;
  large.TotalSectors = 64 * 256;
  large.FirstUsable = large.PlacementStart = 6;
  large.LastUsable = large.TotalSectors - 6;
  EXPECT_EQ(SectorsPerMB(large), 256u);
  EXPECT_EQ(FirstFit(large, PartitionRole::Primary, 256), 256u);
}

TEST(FreeSpaceTest, MbrPrimaryRegionsLeaveTheExtendedPartitionAlone) {
  PartitionTable mbr = Tables::Mbr(256);
  Tables::AddPartition(mbr, 1, PartitionRole::Primary, 1, 31);
  Tables::AddPartition(mbr, 2, PartitionRole::Extended, 32, 100);
  Tables::AddPartition(mbr, 5, PartitionRole::Logical, 33, 10);
  EXPECT_EQ(FirstFit(mbr, PartitionRole::Primary, 10 * kMB), 132 * kMB);
  EXPECT_EQ(NewPartitionNumber(mbr, PartitionRole::Primary), 3);
  EXPECT_EQ(NewPartitionNumber(mbr, PartitionRole::Logical), 6);
  Tables::AddPartition(mbr, 3, PartitionRole::Primary, 132, 10);
  Tables::AddPartition(mbr, 4, PartitionRole::Primary, 142, 10);
  EXPECT_EQ(NewPartitionNumber(mbr, PartitionRole::Primary), std::nullopt);
  // An MBR entry cannot address past 2^32 - 1 sectors: a 4 TB disk offers 2 TB.
  PartitionTable huge = Tables::Mbr(4 * 1024 * 1024);
  EXPECT_EQ(LargestFit(huge, PartitionRole::Primary), 0xFFFFFFFFull - 2048 + 1);
}

TEST(FreeSpaceTest, LogicalPartitionsKeepRoomForTheirBootRecords) {
  PartitionTable mbr = Tables::Mbr(256);
  Tables::AddPartition(mbr, 1, PartitionRole::Extended, 10, 100);  // sectors 10 MB to 110 MB
  // No logical partition yet: the first boot record goes at the extended start.
  EXPECT_EQ(FirstFit(mbr, PartitionRole::Logical, 5 * kMB), 11 * kMB);
  Tables::AddPartition(mbr, 5, PartitionRole::Logical, 11, 20);  // record at 10 MB
  Tables::AddPartition(mbr, 6, PartitionRole::Logical, 41, 20);  // record at 40 MB
  // Between 31 MB and the next record at 40 MB: a new record at 31 MB, data from 32 MB.
  EXPECT_EQ(FirstFit(mbr, PartitionRole::Logical, 8 * kMB), 32 * kMB);
  EXPECT_EQ(FirstFit(mbr, PartitionRole::Logical, 8 * kMB + 1), 62 * kMB);
  // The free space reported up to 40 MB would include the record; growth stops before it.
  const TablePartition& five = *mbr.Find(5);
  EXPECT_EQ(FreeAfter(mbr, five), 9 * kMB);
  // The last logical one grows to the end of the extended partition, never past it.
  EXPECT_EQ(FreeAfter(mbr, *mbr.Find(6)), 49 * kMB);
  EXPECT_EQ(FreeAfter(mbr, *mbr.Find(1)), 0u);
  EXPECT_EQ(LargestFit(mbr, PartitionRole::Logical), 48 * kMB);
}

TEST(FreeSpaceTest, FreeAfterStopsAtTheNextPartitionOrTheUsableEnd) {
  PartitionTable gpt = Tables::Gpt(128);
  Tables::AddPartition(gpt, 1, PartitionRole::Primary, 1, 10);
  Tables::AddPartition(gpt, 2, PartitionRole::Primary, 20, 10);
  Tables::AddPartition(gpt, 3, PartitionRole::Primary, 30, 10);
  EXPECT_EQ(FreeAfter(gpt, *gpt.Find(1)), 9 * kMB);
  EXPECT_EQ(FreeAfter(gpt, *gpt.Find(2)), 0u);
  EXPECT_EQ(FreeAfter(gpt, *gpt.Find(3)), gpt.LastUsable - 40 * kMB + 1);
  EXPECT_EQ(FreeSectors(gpt), 9 * kMB + (gpt.LastUsable - 40 * kMB + 1));
}

TEST(TableRulesTest, DeletingALogicalPartitionRenumbersTheLaterOnes) {
  PartitionTable mbr = Tables::Mbr(256);
  Tables::AddPartition(mbr, 1, PartitionRole::Extended, 10, 100);
  Tables::AddPartition(mbr, 5, PartitionRole::Logical, 11, 10);
  Tables::AddPartition(mbr, 6, PartitionRole::Logical, 31, 10);
  Tables::AddPartition(mbr, 7, PartitionRole::Logical, 51, 10);
  TableEdit edit;
  edit.Kind = TableEditKind::Delete;
  edit.PartNum = 5;
  const PartitionTable after = Applied(mbr, edit);
  ASSERT_EQ(after.Partitions.size(), 3u);
  EXPECT_EQ(after.Find(5)->StartSector, 31 * kMB);
  EXPECT_EQ(after.Find(5)->BootRecordSector, 10 * kMB);  // the chain's head moves to the start
  EXPECT_EQ(after.Find(6)->StartSector, 51 * kMB);
  EXPECT_EQ(after.Find(6)->BootRecordSector, 50 * kMB);
  EXPECT_EQ(after.Find(7), nullptr);
  EXPECT_EQ(TableProblem(after), "");

  TableEdit add;
  add.Kind = TableEditKind::Add;
  add.PartNum = 7;
  add.Role = PartitionRole::Logical;
  add.StartSector = 70 * kMB;
  add.SizeSectors = 5 * kMB;
  add.MbrType = 0x83;
  const PartitionTable added = Applied(after, add);
  EXPECT_EQ(added.Find(6)->StartSector, 51 * kMB);
  EXPECT_EQ(added.Find(7)->BootRecordSector, 69 * kMB);
  EXPECT_EQ(TableProblem(added), "");
}

TEST(TableRulesTest, BrokenTablesAreNamed) {
  struct Case {
    const char* what;
    void (*spoil)(PartitionTable&);
    const char* problem;
  };
  const Case cases[] = {
      {"overlap", [](PartitionTable& t) { t.Partitions[1].StartSector -= 1; }, "overlap"},
      {"past the end", [](PartitionTable& t) { t.Partitions[2].SizeSectors = t.TotalSectors; },
       "past the last usable"},
      {"no size", [](PartitionTable& t) { t.Partitions[0].SizeSectors = 0; }, "no size"},
      {"logical outside", [](PartitionTable& t) { t.Partitions[3].SizeSectors += 100 * kMB; },
       "outside"},
      {"record inside the previous logical",
       [](PartitionTable& t) { t.Partitions[4].BootRecordSector = t.Partitions[3].StartSector; },
       "overlap"},
      {"record after its partition",
       [](PartitionTable& t) {
         t.Partitions[4].BootRecordSector = t.Partitions[4].StartSector + 1;
       },
       "does not lie before it"},
      {"too big for MBR",
       [](PartitionTable& t) {
         t.TotalSectors = t.LastUsable = 1ull << 34;
         t.Partitions[2].SizeSectors = 1ull << 33;
       },
       "does not fit in an MBR entry"},
      {"logical in a slot", [](PartitionTable& t) { t.Partitions[3].PartNum = 4; },
       "numbered as a primary slot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PartitionTable mbr = Tables::Mbr(256);
    Tables::AddPartition(mbr, 1, PartitionRole::Primary, 1, 9);
    Tables::AddPartition(mbr, 2, PartitionRole::Extended, 10, 100);
    Tables::AddPartition(mbr, 3, PartitionRole::Primary, 110, 10);
    Tables::AddPartition(mbr, 5, PartitionRole::Logical, 11, 10);
    Tables::AddPartition(mbr, 6, PartitionRole::Logical, 31, 10);
    ASSERT_EQ(TableProblem(mbr), "");
    c.spoil(mbr);
    EXPECT_NE(TableProblem(mbr).find(c.problem), std::string::npos) << TableProblem(mbr);
  }
  PartitionTable gpt = Tables::Gpt(64, 4);
  Tables::AddPartition(gpt, 5, PartitionRole::Primary, 1, 1);
  EXPECT_NE(TableProblem(gpt).find("outside the entry array"), std::string::npos);
  gpt.Partitions[0].PartNum = 1;
  gpt.Partitions[0].StartSector = 2047;
  EXPECT_NE(TableProblem(gpt).find("before the first usable"), std::string::npos);
}

}  // namespace
}  // namespace hibernest
