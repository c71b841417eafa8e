// Proves that a GPT disk copied onto a larger one (its backup header not at the disk's end) offers
// the space behind its old end, that the next write moves the backup copy to the end, and that
// reading never writes it. How: a 1 GiB image grown to 2 GiB, as a file and as a loop device with
// kernel partitions; sgdisk -v, sfdisk's last-lba, the last sector, sysfs and the image's bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

#include "disk/tests/DiskImages.h"
#include "tests/BlockDevices.h"

namespace hibernest::images {
namespace {

constexpr std::uint64_t kGrownSectors = 2048ull * 2048;  // 2 GiB
constexpr std::uint64_t kSectorsPerMiB = 2048;

// The image as copied: a GPT made for 1 GiB, with 500 MiB used, on 2 GiB.
std::string CopiedOntoLarger(const ScratchFolder& folder) {
  const std::string image = folder.Image("copied.img", 1024);
  if (!Sfdisk(image, "label: gpt\nsize=500MiB\n")) return "";
  Shell("truncate -s 2G " + Quoted(image));
  return image;
}

// sfdisk's last usable sector of the disk's GPT.
std::string LastLba(const std::string& disk) {
  return Shell("sfdisk --dump " + Quoted(disk) + " 2>/dev/null | sed -n 's/^last-lba: //p'").Output;
}

// The disk's last sector holds a GPT header.
bool HeaderAtEnd(const std::string& disk) {
  return Shell("dd if=" + Quoted(disk) + " bs=512 skip=" + std::to_string(kGrownSectors - 1) +
               " count=1 status=none | head -c 8")
             .Output == "EFI PART";
}

class GrownDisk : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!HasTool("sgdisk")) GTEST_SKIP() << "needs sgdisk";
    if (GetParam()) {
      if (const std::string missing = BlockDevicesMissing(); !missing.empty()) {
        GTEST_SKIP() << missing;
      }
    }
  }

  CommandResult Hibernest(const std::string& device, const std::string& arguments) {
    return Shell("HIBERNEST_BACKUP_DIR=" + Quoted(folder.Path() + "/backups") + " " +
                 folder.ProgramEnvironment() + " " + Quoted(HIBERNEST_PROGRAM) + " --disk " +
                 Quoted(device) + " " + arguments + " 2>&1");
  }

  ScratchFolder folder;
};

TEST_P(GrownDisk, TheSpaceBehindTheOldEndIsOfferedAndTheBackupMovesThere) {
  const std::string image = CopiedOntoLarger(folder);
  ASSERT_NE(image, "");
  ASSERT_NE(VerifyProblems(image), "") << "sgdisk should see the backup header out of place";
  std::optional<KernelDisk> disk;
  std::string device = image;
  if (GetParam()) {
    disk.emplace(image);
    ASSERT_EQ(disk->Error(), "");
    device = disk->Path();
  }

  // Reading changes nothing, also where libfdisk would mend the table.
  const std::string before = ImageContent(image);
  const CommandResult listed = Hibernest(device, "--list");
  EXPECT_EQ(listed.Exit, 0) << listed.Output;
  const std::string script = folder.Path() + "/list.txt";
  std::ofstream(script) << "select disk 0\nlist partition\nexit\n";
  const CommandResult partitions = Shell(Quoted(HIBERNEST_DISKPART) + " /S " + Quoted(script) +
                                         " --disk " + Quoted(device) + " 2>&1");
  EXPECT_EQ(partitions.Exit, 0) << partitions.Output;
  EXPECT_EQ(ImageContent(image), before);

  const CommandResult created = Hibernest(device, "--create --size 1024");
  EXPECT_EQ(created.Exit, 0) << created.Output;
  EXPECT_NE(created.Output.find("Creating.....Done."), std::string::npos) << created.Output;
  const auto table = SfdiskJson(device);
  ASSERT_TRUE(table);
  ASSERT_EQ(table->Partitions.size(), 2u);
  EXPECT_EQ(table->Partitions[1].Size, 1024 * kSectorsPerMiB);
  EXPECT_GT(table->Partitions[1].Start + table->Partitions[1].Size, kGrownSectors / 2)
      << "the new partition lies behind the old end";
  EXPECT_EQ(VerifyProblems(device), "");
  EXPECT_EQ(LastLba(device), std::to_string(kGrownSectors - 34) + "\n");
  EXPECT_TRUE(HeaderAtEnd(device));
  if (disk) {
    EXPECT_EQ(KernelDisagrees(*disk), "");
  }
}

INSTANTIATE_TEST_SUITE_P(ImageAndBlockDevice, GrownDisk, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "BlockDevice" : "ImageFile";
                         });

}  // namespace
}  // namespace hibernest::images
