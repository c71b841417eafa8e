// Proves that hibernest --create/--delete change real partition tables as the workflows say, keep
// every file system whole, and leave a table untouched when they fail. How: the built program with
// the real interpreter on sparse images holding ext4 and NTFS file systems with checksummed files,
// checked by sfdisk, sgdisk, e2fsck/ntfsfix and sha256sum.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "disk/tests/DiskImages.h"
#include "tests/FileSystemImages.h"

namespace hibernest::images {
namespace {

constexpr std::uint64_t kMiB = 1048576;
// Sectors have 512 bytes here, so 2048 of them make 1 MiB; this divides the sizes sfdisk reports.
constexpr std::uint64_t kSectorsPerMiB = 2048;
// Type the GPT case expects of the created partition; the MBR cases expect 84 in the same place.
const char* kGptRapidStart = "D3BFE2DE-3DAF-11DF-BA40-E3A556D89593";

// A file system filled before the run and checked after it. Its place is looked up by number both
// times, because a run may change the partition's length.
struct FileSystem {
  std::int32_t Number;  // the partition it lives on, before and after
  bool Ntfs;
};
// One row of the table after the run. Number, size and type are compared, in the table's order;
// the start is not.
struct Expected {
  std::int32_t Number;
  std::uint64_t SizeMiB;
  std::string Type;
};
struct EndToEndCase {
  // Becomes part of the test's name, so it must be unique and hold only letters and digits.
  const char* name;
  std::string layout;  // sfdisk script
  std::vector<FileSystem> fileSystems;
  std::string arguments;
  int exit;
  std::string statusLine;
  std::vector<Expected> after;  // empty: the image is byte for byte as before
};

class WorkflowEndToEnd : public ::testing::TestWithParam<EndToEndCase> {
 protected:
  void SetUp() override {
    // A skip raised here keeps the test body from running, so a machine without the tools reports
    // the reason instead of a failure.
    const std::string missing = FileSystemToolsMissing(folder.Path());
    if (!missing.empty()) GTEST_SKIP() << missing;
  }

  // Where partition `number` lies now, in bytes; {0, 0} when there is none.
  std::pair<std::uint64_t, std::uint64_t> Place(const std::string& image, std::int32_t number) {
    // The table counts 512-byte sectors: start 2048 becomes byte 1048576. A table that cannot be
    // read ends in {0, 0} as well, hence the callers' check for a zero length.
    const auto table = SfdiskJson(image);
    if (table) {
      for (const auto& p : table->Partitions) {
        if (p.Number == number) return {p.Start * 512, p.Size * 512};
      }
    }
    return {0, 0};
  }

  ScratchFolder folder;
};

TEST_P(WorkflowEndToEnd, ChangesTheTableAndKeepsEveryFile) {
  const EndToEndCase& c = GetParam();
  // 320 MiB; every layout leaves its last MiB free, room for a GPT's backup
  // table, so that sgdisk -v judges the MBR tables without complaint.
  const std::string image = folder.Image("disk.img", 320);
  ASSERT_TRUE(Sfdisk(image, c.layout));
  const std::string mountPoint = folder.Path() + "/mnt";
  for (const FileSystem& fs : c.fileSystems) {
    const auto [offset, length] = Place(image, fs.Number);
    ASSERT_NE(length, 0u);
    // The checksum list is kept under the partition's number, where the check after the run looks
    // for it. A non-empty result is the failure's text.
    ASSERT_EQ(FillFileSystem(image, offset, length, fs.Ntfs, mountPoint,
                             folder.Path() + "/sums" + std::to_string(fs.Number)),
              "");
  }
  // Taken once the file systems are filled, so that a later difference comes from the run and not
  // from the preparation.
  const std::string before = ImageContent(image);

  const CommandResult run =
      Shell("HIBERNEST_BACKUP_DIR=" + Quoted(folder.Path() + "/backups") + " " +
            folder.ProgramEnvironment() + " " + Quoted(HIBERNEST_PROGRAM) + " --disk " +
            Quoted(image) + " " + c.arguments + " 2>/dev/null");
  EXPECT_EQ(run.Exit, c.exit) << run.Output;
  // The added newline demands that the status text ends its line.
  EXPECT_NE(run.Output.find(c.statusLine + "\n"), std::string::npos) << run.Output;

  if (c.after.empty()) {
    EXPECT_EQ(ImageContent(image), before);
  } else {
    const auto table = SfdiskJson(image);
    ASSERT_TRUE(table);
    std::vector<std::string> seen, wanted;
    // Rows become text such as "2 64 84", with sizes rounded down to whole MiB. Comparing whole
    // lists also catches an extra, missing or reordered partition.
    for (const auto& p : table->Partitions) {
      seen.push_back(std::to_string(p.Number) + " " + std::to_string(p.Size / kSectorsPerMiB) +
                     " " + p.Type);
    }
    for (const Expected& e : c.after) {
      wanted.push_back(std::to_string(e.Number) + " " + std::to_string(e.SizeMiB) + " " + e.Type);
    }
    EXPECT_EQ(seen, wanted);
  }
  EXPECT_EQ(VerifyProblems(image), "");
  for (const FileSystem& fs : c.fileSystems) {
    // Looked up afresh: in the shrinking case partition 2 goes from 218 to 154 MiB.
    const auto [offset, length] = Place(image, fs.Number);
    ASSERT_NE(length, 0u);
    EXPECT_EQ(FileSystemProblems(image, offset, length, fs.Ntfs, mountPoint,
                                 folder.Path() + "/sums" + std::to_string(fs.Number)),
              "")
        << "partition " << fs.Number;
  }
}

const std::string kMbr = "label: dos\n";
const std::string kGpt = "label: gpt\n";
const std::string kLinuxGuid = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";
const std::string kBasicDataGuid = "EBD0A0A2-B9C5-4433-87C0-68B6DD99C7C7";

// Starts follow from the sizes: 2048 + 150 * 2048 = 309248 lies directly behind a 150 MiB
// partition. Shrinking takes 64 from 218 MiB and leaves 154. Deleting the partition behind the
// first one gives 150 + 64 = 214; deleting the one in front leaves both the 150 MiB and the number
// 2 as they were. The extended partition has no size in its script and fills the image from MiB
// 151 to 320, which is 169. A request for 250 MiB exceeds both partitions, 100 and 218.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkflowEndToEnd,
    ::testing::Values(
        EndToEndCase{"CreateInFreeSpaceMbr",
                     kMbr + "start=2048, size=150MiB, type=83\n",
                     {{1, false}},
                     "--create --size 64",
                     0,
                     "Creating.....Done.",
                     {{1, 150, "83"}, {2, 64, "84"}}},
        EndToEndCase{"CreateInFreeSpaceGpt",
                     kGpt + "start=2048, size=150MiB, type=" + kBasicDataGuid + "\n",
                     {{1, true}},
                     "--create --size 64 --disk-index 0",
                     0,
                     "Creating.....Done.",
                     {{1, 150, kBasicDataGuid}, {2, 64, kGptRapidStart}}},
        EndToEndCase{"CreateThroughALogicalPartition",
                     kMbr + "start=2048, size=150MiB, type=83\nstart=309248, type=5\n",
                     {{1, false}},
                     "--create --size 64",
                     0,
                     "Creating.....Done.",
                     {{1, 150, "83"}, {2, 169, "5"}, {5, 64, "84"}}},
        EndToEndCase{"CreateByShrinkingTheLastPartition",
                     kMbr + "start=2048, size=100MiB, type=83\nstart=206848, size=218MiB, type=7\n",
                     {{1, false}, {2, true}},
                     "--create --size 64",
                     0,
                     "Creating.....Done.",
                     {{1, 100, "83"}, {2, 154, "7"}, {3, 64, "84"}}},
        EndToEndCase{
            "FailedShrinkChainLeavesEverythingAsItWas",
            kMbr + "start=2048, size=100MiB, type=83\nstart=206848, size=218MiB, type=83\n",
            {{1, false}, {2, false}},
            "--create --size 250",
            1,
            "Creating.....Failed.",
            {}},
        EndToEndCase{"DeleteGivesTheSpaceBack",
                     kMbr + "start=2048, size=150MiB, type=83\nstart=309248, size=64MiB, type=84\n",
                     {{1, false}},
                     "--delete",
                     0,
                     "Deleting.....Done.",
                     {{1, 214, "83"}}},
        EndToEndCase{"DeleteOfAFirstEntry",
                     kMbr + "start=2048, size=64MiB, type=84\nstart=133120, size=150MiB, type=83\n",
                     {{2, false}},
                     "--delete",
                     0,
                     "Deleting.....Done.",
                     {{2, 150, "83"}}}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace hibernest::images
