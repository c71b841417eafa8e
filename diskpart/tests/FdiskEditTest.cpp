// FdiskTable's additions and resizes land exactly where asked or change nothing,
// guarded against libfdisk's traps; its saved areas are the table's sectors.
// Sparse images laid out by sfdisk; every written table passes sfdisk and sgdisk.
#include <gtest/gtest.h>

#include <functional>

#include "disk/tests/DiskImages.h"
#include "disk/tests/RefusedEdit.h"
#include "platform/linux/FdiskTable.h"

namespace hibernest {
namespace {

using images::ScratchFolder;
using images::Sfdisk;
using images::SfdiskJson;
using images::VerifyProblems;

constexpr std::uint64_t kMB = 2048;

class FdiskEditTest : public ::testing::Test {
 protected:
  // GPT, 64 MB: 1 at 1-9 MB, 2 at 20-30 MB.
  std::string Gpt() {
    const std::string image = folder.Image("gpt.img", 64);
    EXPECT_TRUE(Sfdisk(image, "label: gpt\nstart=1M, size=8M\nstart=20M, size=10M\n"));
    return image;
  }
  // MBR, 128 MB: 1 bootable at 1-9 MB, extended 2 at 10-100 MB, logical 5 at 11-21 MB and
  // 6 at 31-41 MB (its boot record at 30 MB).
  std::string Mbr() {
    const std::string image = folder.Image("mbr.img", 128);
    EXPECT_TRUE(Sfdisk(image,
                       "label: dos\nstart=1M, size=8M, type=7, bootable\nstart=10M, size=90M, "
                       "type=5\nstart=11M, size=10M\nstart=31M, size=10M\n"));
    return image;
  }
  FdiskTable::Opened Open(const std::string& image) {
    return FdiskTable::Open(image, FdiskTable::Access::ReadWrite);
  }

  ScratchFolder folder;
};

TEST_F(FdiskEditTest, AddedPartitionsLandExactlyAndPassBothTools) {
  const std::string gpt = Gpt();
  {
    FdiskTable::Opened opened = Open(gpt);
    ASSERT_TRUE(opened.Table) << opened.Error;
    FdiskNewPartition added;
    added.PartNum = 3;
    added.StartSector = 9 * kMB;
    added.SizeSectors = 1000 * 7 + 3;  // no multiple of anything: libfdisk would cut it
    added.TypeGuid = *Guid::Parse("D3BFE2DE-3DAF-11DF-BA40-E3A556D89593");
    ASSERT_TRUE(opened.Table->AddPartition(added).Ok());
    ASSERT_TRUE(opened.Table->Write().Ok());
  }
  // The odd size draws sgdisk's note that the partition does not end on a MB
  // boundary; beyond that both tools find nothing.
  EXPECT_NE(images::Shell("sfdisk --verify " + images::Quoted(gpt)).Output.find("No errors"),
            std::string::npos);
  EXPECT_NE(images::Shell("sgdisk -v " + images::Quoted(gpt)).Output.find("No problems found"),
            std::string::npos);
  const auto table = SfdiskJson(gpt);
  ASSERT_TRUE(table);
  ASSERT_EQ(table->Partitions.size(), 3u);
  EXPECT_EQ(table->Partitions[2].Start, 9 * kMB);
  EXPECT_EQ(table->Partitions[2].Size, 7003u);
  EXPECT_EQ(table->Partitions[2].Type, "D3BFE2DE-3DAF-11DF-BA40-E3A556D89593");

  // MBR: a primary without asking libfdisk's dialog, and a logical one whose
  // boot record goes into the gap before it, at the end of the chain.
  const std::string mbr = Mbr();
  {
    FdiskTable::Opened opened = Open(mbr);
    ASSERT_TRUE(opened.Table) << opened.Error;
    FdiskNewPartition primary;
    primary.PartNum = 3;
    primary.StartSector = 100 * kMB;
    primary.SizeSectors = 5 * kMB;
    primary.MbrType = 0x84;
    ASSERT_TRUE(opened.Table->AddPartition(primary).Ok());
    FdiskNewPartition logical;
    logical.PartNum = 7;
    logical.Logical = true;
    logical.StartSector = 22 * kMB;
    logical.SizeSectors = 8 * kMB;
    const FdiskResult added = opened.Table->AddPartition(logical);
    ASSERT_TRUE(added.Ok()) << added.Error;
    EXPECT_EQ(opened.Table->Label().Find(7)->BootRecordSector, 21 * kMB);
    ASSERT_TRUE(opened.Table->Write().Ok());
  }
  EXPECT_EQ(VerifyProblems(mbr), "");
  const auto dos = SfdiskJson(mbr);
  ASSERT_TRUE(dos);
  ASSERT_EQ(dos->Partitions.size(), 6u);
  EXPECT_EQ(dos->Partitions[2].Type, "84");
  EXPECT_EQ(dos->Partitions[5].Number, 7);
  EXPECT_EQ(dos->Partitions[5].Start, 22 * kMB);

  // Without an extended partition libfdisk asks what kind to make: always primary.
  const std::string plain = folder.Image("plain.img", 64);
  ASSERT_TRUE(Sfdisk(plain, "label: dos\nstart=1M, size=8M\n"));
  {
    FdiskTable::Opened opened = Open(plain);
    ASSERT_TRUE(opened.Table);
    FdiskNewPartition primary;
    primary.PartNum = 2;
    primary.StartSector = 20 * kMB;
    primary.SizeSectors = 3 * kMB;
    const FdiskResult added = opened.Table->AddPartition(primary);
    ASSERT_TRUE(added.Ok()) << added.Error;
    ASSERT_TRUE(opened.Table->Write().Ok());
  }
  EXPECT_EQ(VerifyProblems(plain), "");
  ASSERT_EQ(SfdiskJson(plain)->Partitions.size(), 2u);
  EXPECT_EQ(SfdiskJson(plain)->Partitions[1].Start, 20 * kMB);
}

TEST_F(FdiskEditTest, AdditionsAndResizesThatCannotBeMadeLeaveTheImageByteForByte) {
  const std::string gpt = Gpt();
  const std::string mbr = Mbr();
  const auto add = [](std::int32_t number, bool logical, std::uint64_t start, std::uint64_t size) {
    return [=](FdiskTable& table) {
      FdiskNewPartition partition;
      partition.PartNum = number;
      partition.Logical = logical;
      partition.StartSector = start;
      partition.SizeSectors = size;
      partition.TypeGuid = *Guid::Parse("0FC63DAF-8483-4772-8E79-3D69D8477DE4");
      return table.AddPartition(partition);
    };
  };
  struct Case {
    const char* what;
    std::string image;
    std::function<FdiskResult(FdiskTable&)> edit;
  };
  const Case cases[] = {
      // libfdisk checks a GPT partition's start, but its end only when writing.
      {"GPT end over the next partition", gpt, add(3, false, 9 * kMB, 12 * kMB)},
      {"GPT start inside a partition", gpt, add(3, false, 25 * kMB, kMB)},
      {"GPT past the last usable sector", gpt, add(3, false, 40 * kMB, 24 * kMB)},
      {"GPT entry in use", gpt, add(2, false, 40 * kMB, kMB)},
      {"GPT logical", gpt, add(3, true, 40 * kMB, kMB)},
      {"MBR primary slot in use", mbr, add(1, false, 100 * kMB, kMB)},
      {"MBR primary inside the extended one", mbr, add(3, false, 50 * kMB, kMB)},
      {"logical not at the chain's end", mbr, add(6, true, 50 * kMB, kMB)},
      // Its boot record would go 1 MB before it, into partition 5.
      {"logical without room for its boot record", mbr, add(7, true, 21 * kMB + 1, kMB)},
      {"logical over the next boot record", mbr, add(7, true, 22 * kMB, 9 * kMB)},
      {"logical past the extended end", mbr, add(7, true, 60 * kMB, 41 * kMB)},
      {"grow GPT into the next partition", gpt,
       [](FdiskTable& t) { return t.Resize(1, 20 * kMB); }},
      {"grow GPT past the usable end", gpt, [](FdiskTable& t) { return t.Resize(2, 60 * kMB); }},
      // libfdisk counts the next logical partition's boot record as free space.
      {"grow a logical one over the next boot record", mbr,
       [](FdiskTable& t) { return t.Resize(5, 19 * kMB + 1); }},
      {"grow the last logical one past the extended end", mbr,
       [](FdiskTable& t) { return t.Resize(6, 70 * kMB); }},
      {"resize the extended one", mbr, [](FdiskTable& t) { return t.Resize(2, 100 * kMB); }},
      {"resize an unused slot", mbr, [](FdiskTable& t) { return t.Resize(3, kMB); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    images::ExpectRefusedEditChangesNothing(c.image, c.edit);
  }
}

TEST_F(FdiskEditTest, AResizeKeepsTheStartTypeAndBootFlag) {
  const std::string mbr = Mbr();
  {
    FdiskTable::Opened opened = Open(mbr);
    ASSERT_TRUE(opened.Table) << opened.Error;
    ASSERT_TRUE(opened.Table->Resize(1, 9 * kMB).Ok());
    // Up to the sector before partition 6's boot record at 30 MB.
    const FdiskResult grown = opened.Table->Resize(5, 19 * kMB);
    ASSERT_TRUE(grown.Ok()) << grown.Error;
    ASSERT_TRUE(opened.Table->Resize(6, 59 * kMB).Ok());
    ASSERT_TRUE(opened.Table->Write().Ok());
  }
  EXPECT_EQ(VerifyProblems(mbr), "");
  const auto table = SfdiskJson(mbr);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->Partitions[0].Start, kMB);
  EXPECT_EQ(table->Partitions[0].Size, 9 * kMB);
  EXPECT_EQ(table->Partitions[0].Type, "7");
  EXPECT_TRUE(table->Partitions[0].Bootable);
  EXPECT_EQ(table->Partitions[2].Size, 19 * kMB);
  EXPECT_EQ(table->Partitions[3].Size, 59 * kMB);

  const std::string gpt = Gpt();
  {
    FdiskTable::Opened opened = Open(gpt);
    ASSERT_TRUE(opened.Table);
    ASSERT_TRUE(opened.Table->SetGptName(1, "keep me").Ok());
    ASSERT_TRUE(opened.Table->SetGptAttributes(1, 1ull << 60).Ok());
    ASSERT_TRUE(opened.Table->Resize(1, 19 * kMB).Ok());
    ASSERT_TRUE(opened.Table->Write().Ok());
  }
  EXPECT_EQ(VerifyProblems(gpt), "");
  const auto after = SfdiskJson(gpt);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->Partitions[0].Size, 19 * kMB);
  EXPECT_EQ(after->Partitions[0].Name, "keep me");
  EXPECT_EQ(images::ParseGptAttrs(after->Partitions[0].Attrs), 1ull << 60);
}

TEST_F(FdiskEditTest, TheSavedAreasAreEveryTableSector) {
  const std::string gpt = Gpt();
  FdiskTable::Opened opened = FdiskTable::Open(gpt, FdiskTable::Access::ReadOnly);
  ASSERT_TRUE(opened.Table);
  const auto areas = opened.Table->Areas();
  ASSERT_TRUE(areas);
  std::vector<std::string> names;
  for (const FdiskArea& area : *areas) {
    names.push_back(area.Name + "@" + std::to_string(area.Offset) + ":" +
                    std::to_string(area.Bytes.size()));
  }
  const std::uint64_t size = 64ull << 20;
  EXPECT_EQ(names, (std::vector<std::string>{
                       "pmbr@0:512", "gpt-header@512:512", "gpt-entries@1024:16384",
                       "gpt-backup-entries@" + std::to_string(size - 33 * 512) + ":16384",
                       "gpt-backup-header@" + std::to_string(size - 512) + ":512"}));
  EXPECT_EQ(areas->front().Bytes.substr(510), std::string("\x55\xAA"));

  // An extended partition without logical ones: its first sector is saved too.
  const std::string mbr = folder.Image("empty-extended.img", 64);
  ASSERT_TRUE(Sfdisk(mbr, "label: dos\nstart=1M, size=8M\nstart=10M, size=20M, type=5\n"));
  FdiskTable::Opened dos = FdiskTable::Open(mbr, FdiskTable::Access::ReadOnly);
  ASSERT_TRUE(dos.Table);
  const auto dosAreas = dos.Table->Areas();
  ASSERT_TRUE(dosAreas);
  ASSERT_EQ(dosAreas->size(), 2u);
  EXPECT_EQ((*dosAreas)[1].Name, "ebr");
  EXPECT_EQ((*dosAreas)[1].Offset, 10ull << 20);
}

}  // namespace
}  // namespace hibernest
