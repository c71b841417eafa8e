// The Linux adapter tells a GPT whose two copies stand apart, as a table write cut off between
// them leaves it, which copy the disk reads as, and that the next write makes them one again.
// The states are made on sparse images by copying a second table's sectors over a first one;
// sgdisk -v is the judge that each image is in the state it is made for.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "diag/DebugConsole.h"
#include "disk/Disk.h"
#include "disk/tests/DiskImages.h"
#include "platform/linux/LinuxDiskDevices.h"

namespace hibernest {
namespace {

using images::HasTool;
using images::Quoted;
using images::ScratchFolder;
using images::Sfdisk;
using images::Shell;
using images::VerifyProblems;

constexpr int kMegabytes = 32;
constexpr std::uint64_t kSectors = kMegabytes * 2048;
constexpr std::uint64_t kEntrySectors = 32;  // 128 entries of 128 bytes

constexpr const char* kCopiesDiffer =
    "the two copies of the partition table list different partitions; the disk reads as the "
    "first";
constexpr const char* kFirstDamaged =
    "the first of the partition table's two copies is damaged; the disk reads as the second";
constexpr const char* kSecondDamaged =
    "the second of the partition table's two copies is damaged; the disk reads as the first";

void CopySectors(const std::string& from, const std::string& to, std::uint64_t first,
                 std::uint64_t count, int sectorSize = 512) {
  const std::string size = std::to_string(sectorSize);
  Shell("dd if=" + Quoted(from) + " of=" + Quoted(to) + " bs=" + size +
        " skip=" + std::to_string(first) + " seek=" + std::to_string(first) +
        " count=" + std::to_string(count) + " conv=notrunc status=none");
}

// One byte of the header in sector 1 changed, so that it fails its checksum.
void SpoilFirstHeader(const std::string& image, int sectorSize) {
  Shell("printf '\\377' | dd of=" + Quoted(image) +
        " bs=1 seek=" + std::to_string(sectorSize + 16) + " count=1 conv=notrunc status=none");
}

class GptCopiesImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"sfdisk", "sgdisk", "fdisk", "truncate", "dd"}) {
      if (!HasTool(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    // The table before a create of a second partition, and after it: the same disk.
    ASSERT_TRUE(Sfdisk(before, "label: gpt\nsize=4M, type=L\n"));
    Shell("cp " + Quoted(before) + " " + Quoted(after));
    ASSERT_EQ(Shell("echo 'size=4M, type=L' | sfdisk -q --append --no-reread --no-tell-kernel " +
                    Quoted(after))
                  .Exit,
              0);
  }
  void TearDown() override {
    TDisk::ReleaseInstance();
    TDebugConsole::ReleaseInstance();
  }

  TDisk& DiskOn(const std::string& image) {
    TDisk::ReleaseInstance();
    devices = std::make_unique<LinuxDiskDevices>(std::vector<ListedDrive>{{image, false}});
    return TDisk::GetInstance(*devices);
  }

  ScratchFolder folder;
  std::string before = folder.Image("before.img", kMegabytes);
  std::string after = folder.Image("after.img", kMegabytes);
  std::unique_ptr<LinuxDiskDevices> devices;
};

TEST_F(GptCopiesImageTest, TellsHowTheCopiesStandAndTheNextWriteMakesThemOne) {
  const std::uint64_t backupEntries = kSectors - 1 - kEntrySectors;
  struct Case {
    const char* what;
    std::function<void(const std::string& image)> make;
    const char* damage;
    std::int32_t partitions;  // of the copy the disk reads as
    bool sgdiskReads;         // sgdisk reads the image (512-byte sectors only)
  };
  const Case cases[] = {
      {"a sound GPT",
       [&](const std::string& image) { Shell("cp " + Quoted(before) + " " + Quoted(image)); }, "",
       1, true},
      {"an MBR",
       [](const std::string& image) { ASSERT_TRUE(Sfdisk(image, "label: dos\nsize=4M\n")); }, "", 1,
       true},
      {"a GPT copied onto a larger disk",
       [&](const std::string& image) {
         Shell("cp " + Quoted(before) + " " + Quoted(image) + " && truncate -s 64M " +
               Quoted(image));
       },
       "", 1, false},
      {"cut after the second copy's entries",
       [&](const std::string& image) {
         Shell("cp " + Quoted(before) + " " + Quoted(image));
         CopySectors(after, image, backupEntries, kEntrySectors);
       },
       kSecondDamaged, 1, true},
      {"cut after the second copy's header",
       [&](const std::string& image) {
         Shell("cp " + Quoted(before) + " " + Quoted(image));
         CopySectors(after, image, backupEntries, kEntrySectors + 1);
       },
       kCopiesDiffer, 1, true},
      {"cut after the first copy's entries",
       [&](const std::string& image) {
         Shell("cp " + Quoted(before) + " " + Quoted(image));
         CopySectors(after, image, backupEntries, kEntrySectors + 1);
         CopySectors(after, image, 2, kEntrySectors);
       },
       kFirstDamaged, 2, true},
      {"the first header spoilt, 4096-byte sectors",
       [](const std::string& image) {
         Shell("printf 'g\\nn\\n\\n\\n+4M\\nw\\n' | fdisk -b 4096 " + Quoted(image) +
               " >/dev/null 2>&1");
         SpoilFirstHeader(image, 4096);
       },
       kFirstDamaged, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shell("rm -f " + Quoted(folder.Path() + "/case.img"));
    const std::string image = folder.Image("case.img", kMegabytes);
    c.make(image);
    if (c.sgdiskReads) {
      const bool apart = *c.damage != '\0';
      const std::string verdict = Shell("sgdisk -v " + Quoted(image)).Output;
      EXPECT_EQ(verdict.find("Main and backup partition tables differ") != std::string::npos, apart)
          << verdict;
      EXPECT_EQ(VerifyProblems(image).empty(), !apart);
    }
    DiskInfo info;
    ASSERT_TRUE(DiskOn(image).ReadDiskInfo(info, 0));
    EXPECT_EQ(info.TableDamage, c.damage);
    EXPECT_EQ(info.PartCount, c.partitions);
    if (*c.damage == '\0') continue;

    // A change writes both copies from the one the disk reads as.
    ASSERT_TRUE(DiskOn(image).SetGptPartitionType(0, 1, *Guid::Parse(kRapidStartGptType)));
    if (c.sgdiskReads) {
      EXPECT_EQ(VerifyProblems(image), "");
    }
    ASSERT_TRUE(DiskOn(image).ReadDiskInfo(info, 0));
    EXPECT_EQ(info.TableDamage, "");
    EXPECT_EQ(info.PartCount, c.partitions);
  }
}

}  // namespace
}  // namespace hibernest
