// Interrupted at every write it makes, hibernest-diskpart leaves a disk that
// reads as the old table or the new one, file systems that pass e2fsck -fn with
// every file's checksum intact, and a table that sfdisk and sgdisk find sound -
// at once, or (a GPT caught between its two copies) after the saved table is put
// back with the documented loop. The run is ended just before its 1st, 2nd, ...
// write (a preloaded shim calls _exit there, as a power cut would) until a run
// gets through; each time on a fresh copy of the image. An NTFS volume caught
// shrunk in its unchanged partition is grown back first (see docs/safety.md).
// A file system caught with the old table is then run again as the cut left it
// (with the marker of its resize, where one was made): the change completes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "disk/tests/DiskImages.h"
#include "platform/InterpreterExitStatus.h"

namespace hibernest {
namespace {

using images::CommandResult;
using images::Quoted;
using images::ScratchFolder;
using images::Sfdisk;
using images::Shell;
using images::VerifyProblems;

constexpr std::uint64_t kMB = 1048576;
constexpr int kFaultStatus = 86;  // WriteFault.cpp ended the run

struct FaultCase {
  const char* Name;
  const char* Layout;      // sfdisk script of a 256 MB image
  const char* FileSystem;  // on partition 1 (ext4, ntfs), with files whose checksums are kept
  const char* Script;
};

const FaultCase kCases[] = {
    {"GptShrinkExt4", "label: gpt\nstart=1M, size=128M\nstart=129M, size=32M\n", "ext4",
     "select disk 0\nselect partition 1\nshrink desired=48\n"},
    {"MbrShrinkNtfs", "label: dos\nstart=1M, size=128M, type=7\n", "ntfs",
     "select disk 0\nselect partition 1\nshrink desired=40\n"},
    {"GptCreate", "label: gpt\nstart=1M, size=8M\nstart=20M, size=32M\n", nullptr,
     "select disk 0\ncreate partition primary size=11\n"},
    {"MbrCreateLogical",
     "label: dos\nstart=1M, size=32M, type=83\nstart=33M, size=100M, type=5\n"
     "start=34M, size=20M, type=83\n",
     nullptr, "select disk 0\ncreate partition logical size=8\n"},
    {"MbrDeleteLogical",
     "label: dos\nstart=1M, size=32M, type=83\nstart=33M, size=100M, type=5\n"
     "start=34M, size=20M, type=83\nstart=64M, size=20M, type=82\n",
     nullptr, "select disk 0\nselect partition 5\ndelete partition\n"},
};

// The partitions as sfdisk reads them (falling back to the backup GPT where the
// primary one fails its checksum), without the new partition's random GUID.
std::string Layout(const std::string& image) {
  const CommandResult dump = Shell("sfdisk --dump " + Quoted(image) +
                                   " 2>/dev/null | grep -E '^label:|start=' | "
                                   "sed -E 's/, uuid=[0-9A-Fa-f-]+//'");
  return dump.Exit == 0 ? dump.Output : "no table";
}

// Puts the table saved by the run back with the loop its areas.txt documents.
CommandResult Restore(const std::string& backups, const std::string& image) {
  return Shell("BACKUP=$(ls -d " + Quoted(backups) + "/*/ | head -n 1) DISK=" + Quoted(image) +
               " bash -c 'grep -v \"^#\" \"$BACKUP/areas.txt\" | "
               "while read -r offset bytes at name; do\n"
               "  dd if=\"$BACKUP/areas.bin\" of=\"$DISK\" bs=512 skip=$((at / 512)) "
               "seek=$((offset / 512)) count=$((bytes / 512)) conv=notrunc,fsync status=none\n"
               "done' 2>&1");
}

class FaultTest : public ::testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override {
    for (const char* tool : {"sfdisk", "sgdisk", "e2fsck", "mkfs.ext4", "losetup", "sha256sum",
                             "mkntfs", "ntfsfix", "ntfsresize", "ntfs-3g"}) {
      if (!images::HasTool(tool)) GTEST_SKIP() << "needs " << tool;
    }
    if (GetParam().FileSystem != nullptr && ::geteuid() != 0)
      GTEST_SKIP() << "needs root for loop devices";
  }

  // Runs the script on `image`, ended just before write number `fault` (0: never).
  CommandResult Run(const std::string& image, long fault) {
    return RunWith(image, fault > 0 ? "HIBERNEST_FAULT_WRITE=" + std::to_string(fault) : "");
  }

  // Runs the script on `image` with the shim's settings in `faultEnv`.
  CommandResult RunWith(const std::string& image, const std::string& faultEnv) {
    const std::string script = folder.Path() + "/script.txt";
    Shell("printf '%s' " + Quoted(GetParam().Script) + " > " + Quoted(script));
    std::string env = "HIBERNEST_BACKUP_DIR=" + Quoted(folder.Path() + "/backups") +
                      " LD_PRELOAD=" + Quoted(HIBERNEST_WRITE_FAULT) +
                      " ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0";
    if (!faultEnv.empty()) env += " " + faultEnv;
    return Shell(env + " " + Quoted(HIBERNEST_DISKPART) + " /S " + Quoted(script) + " --disk " +
                 Quoted(image) + " 2>&1");
  }

  bool Ntfs() const { return std::string(GetParam().FileSystem) == "ntfs"; }
  std::string MountType() const { return Ntfs() ? " -t ntfs-3g " : " "; }

  // The case's file system on 1-129 MB, filled with files whose checksums go to sums.
  void Fill(const std::string& image) {
    const std::string dev = Attach(image, kMB, 128 * kMB);
    ASSERT_FALSE(dev.empty());
    const std::string mnt = folder.Path() + "/mnt";
    const CommandResult filled =
        Shell((Ntfs() ? "mkntfs -Q -F " : "mkfs.ext4 -q -F ") + Quoted(dev) +
              " > /dev/null 2>&1 && mkdir -p " + Quoted(mnt) + " && mount" + MountType() +
              Quoted(dev) + " " + Quoted(mnt) + " && cd " + Quoted(mnt) +
              " && for i in $(seq 1 200); do head -c $(( (i * 7919) % 90000 + 1 )) /dev/urandom > "
              "f$i; done && sha256sum f* > " +
              Quoted(folder.Path() + "/sums") + "; s=$?; cd / && umount " + Quoted(mnt) +
              "; losetup -d " + Quoted(dev) + "; exit $s");
    ASSERT_EQ(filled.Exit, 0) << filled.Output;
  }

  std::string Attach(const std::string& image, std::uint64_t offset, std::uint64_t length) {
    const CommandResult run = Shell("losetup --find --show --offset " + std::to_string(offset) +
                                    " --sizelimit " + std::to_string(length) + " " + Quoted(image));
    return run.Exit == 0 ? run.Output.substr(0, run.Output.find('\n')) : "";
  }

  // ntfsfix -n on partition 1 of the old table (1-129 MB) finds nothing wrong.
  bool NtfsClean(const std::string& image) {
    const std::string dev = Attach(image, kMB, 128 * kMB);
    return !dev.empty() && Shell("ntfsfix -n " + Quoted(dev) +
                                 " > /dev/null 2>&1; s=$?; losetup -d " + Quoted(dev) + "; exit $s")
                                   .Exit == 0;
  }
  bool GrowNtfsBack(const std::string& image) {
    const std::string dev = Attach(image, kMB, 128 * kMB);
    return !dev.empty() && Shell("ntfsresize --force --force " + Quoted(dev) +
                                 " > /dev/null 2>&1; s=$?; losetup -d " + Quoted(dev) + "; exit $s")
                                   .Exit == 0;
  }

  // Whether the backup folder holds the marker of a resize.
  bool MarkerLeft() {
    return Shell("ls " + Quoted(folder.Path() + "/backups") +
                 " 2>/dev/null | grep -qE '^(ntfs|ext)-resize-'")
               .Exit == 0;
  }

  // Partition 1's file system passes e2fsck -fn or ntfsfix -n and holds every file unchanged.
  void ExpectFilesIntact(const std::string& image, const std::string& at) {
    // As every reader finds it: the backup GPT where the primary one fails its checksum.
    const std::string line =
        Shell("sfdisk --dump " + Quoted(image) + " 2>/dev/null | grep -m 1 'start='").Output;
    unsigned long long start = 0;
    unsigned long long size = 0;
    const std::size_t at1 = line.find("start=");
    ASSERT_NE(at1, std::string::npos) << at;
    ASSERT_EQ(std::sscanf(line.c_str() + at1, "start= %llu, size= %llu", &start, &size), 2) << line;
    const std::string dev = Attach(image, start * 512, size * 512);
    ASSERT_FALSE(dev.empty()) << at;
    const std::string mnt = folder.Path() + "/mnt";
    const CommandResult checked = Shell(
        (Ntfs() ? "ntfsfix -n " : "e2fsck -f -n ") + Quoted(dev) + " 2>&1; s=$?; mount -o ro" +
        MountType() + Quoted(dev) + " " + Quoted(mnt) + " && cd " + Quoted(mnt) +
        " && sha256sum --quiet -c " + Quoted(folder.Path() + "/sums") + " || s=1; cd / ; umount " +
        Quoted(mnt) + " 2>/dev/null; losetup -d " + Quoted(dev) + "; exit $s");
    EXPECT_EQ(checked.Exit, 0) << at << "\n" << checked.Output;
  }

  // The case's image, laid out and filled once; Fresh() copies it to `image` before each run.
  void MakePristine() {
    pristine = folder.Image("pristine.img", 256);
    ASSERT_TRUE(Sfdisk(pristine, GetParam().Layout));
    if (GetParam().FileSystem != nullptr) Fill(pristine);
    disk = folder.Path() + "/disk.img";
  }
  bool Fresh() {
    return Shell("cp --sparse=always " + Quoted(pristine) + " " + Quoted(disk)).Exit == 0;
  }

  ScratchFolder folder;
  std::string pristine;
  std::string disk;  // the image each run changes
};

TEST_P(FaultTest, EveryInterruptedRunLeavesTheOldOrTheNewTable) {
  const FaultCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(MakePristine());

  // The whole run first: the new table.
  ASSERT_TRUE(Fresh());
  const std::string oldLayout = Layout(disk);
  const CommandResult whole = Run(disk, 0);
  ASSERT_EQ(whole.Exit, 0) << whole.Output;
  const std::string newLayout = Layout(disk);
  ASSERT_NE(newLayout, oldLayout);

  long points = 0;
  long torn = 0;     // interruptions that left the two GPT copies apart
  long regrown = 0;  // NTFS volumes grown back to fill their partition
  long finished =
      0;  // file systems with the marker of the shrink cut off, finished by the next run
  for (long fault = 1;; ++fault) {
    ASSERT_LT(fault, 200) << "the run never got through";
    ASSERT_TRUE(Fresh());
    Shell("rm -rf " + Quoted(folder.Path() + "/backups"));
    const CommandResult run = Run(disk, fault);
    const std::string at = std::string(c.Name) + ", ended before write " + std::to_string(fault);
    if (run.Exit != kFaultStatus) {
      EXPECT_EQ(run.Exit, 0) << at << "\n" << run.Output;
      EXPECT_EQ(Layout(disk), newLayout) << at;
      break;
    }
    ++points;
    const std::string layout = Layout(disk);
    EXPECT_TRUE(layout == oldLayout || layout == newLayout) << at << "\n" << layout;
    const std::string cut = folder.Path() + "/cut.img";
    ASSERT_EQ(Shell("cp --sparse=always " + Quoted(disk) + " " + Quoted(cut)).Exit, 0);
    if (c.FileSystem != nullptr && Ntfs() && layout == oldLayout && !NtfsClean(disk)) {
      // Ended after ntfsresize shrank the volume and before the table was
      // written: every file is there, but the alternate boot sector is at the
      // volume's new end, not the partition's last sector. Growing the volume
      // back to fill its partition (what the program does when the table write
      // fails) mends it.
      ++regrown;
      ASSERT_TRUE(GrowNtfsBack(disk)) << at;
    }
    if (c.FileSystem != nullptr) ExpectFilesIntact(disk, at);
    if (const std::string problems = VerifyProblems(disk); !problems.empty()) {
      // Only a GPT, and only between the first and the last sector of its
      // write; the saved table was flushed before that first sector.
      ++torn;
      EXPECT_NE(oldLayout.find("label: gpt"), std::string::npos) << at << "\n" << problems;
      const CommandResult restored = Restore(folder.Path() + "/backups", disk);
      ASSERT_EQ(restored.Exit, 0) << at << "\n" << restored.Output;
      EXPECT_EQ(Layout(disk), oldLayout) << at << ", restored";
      EXPECT_EQ(VerifyProblems(disk), "") << at << ", restored";
      if (c.FileSystem != nullptr) ExpectFilesIntact(disk, at + ", restored");
    }
    if (c.FileSystem != nullptr && layout == oldLayout) {
      // The next run on the disk as the cut left it finishes the change, also where the
      // file system is shrunk already (an NTFS volume marked for a check by the resize
      // that was cut off).
      ASSERT_EQ(Shell("mv " + Quoted(cut) + " " + Quoted(disk)).Exit, 0);
      const bool marked = MarkerLeft();
      const CommandResult again = Run(disk, 0);
      ASSERT_EQ(again.Exit, 0) << at << ", run again\n" << again.Output;
      EXPECT_EQ(Layout(disk), newLayout) << at << ", run again";
      ExpectFilesIntact(disk, at + ", run again");
      EXPECT_FALSE(MarkerLeft()) << at << ", run again";
      if (marked && again.Output.find("cut off") != std::string::npos) ++finished;
    }
  }
  EXPECT_GT(points, 0);
  if (c.FileSystem != nullptr) {
    EXPECT_GT(finished, 0) << "no cut left the marker of a resize";
  }
  std::cout << c.Name << ": " << points << " write points interrupted, " << torn
            << " of them between the two GPT copies, " << regrown << " NTFS volumes grown back, "
            << finished << " shrinks cut off with their marker finished by the next run\n";
}

// A disk may lose a write it took: the kernel reports that to one flush only,
// which libfdisk makes and does not act on. Each write of the run is lost in
// turn; a run that ends with status 0 must have left the disk exactly as a whole
// run does, and every other run must end as a failed write.
TEST_P(FaultTest, ALostWriteIsNeverReportedAsSuccess) {
  const FaultCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(MakePristine());
  ASSERT_TRUE(Fresh());
  ASSERT_EQ(Run(disk, 0).Exit, 0);
  const std::string newLayout = Layout(disk);

  const std::string mark = folder.Path() + "/lost";
  long found = 0;
  for (long lost = 1;; ++lost) {
    ASSERT_LT(lost, 200) << "the run never ran out of writes";
    ASSERT_TRUE(Fresh());
    Shell("rm -rf " + Quoted(folder.Path() + "/backups") + " " + Quoted(mark));
    const CommandResult run = RunWith(disk, "HIBERNEST_LOSE_WRITE=" + std::to_string(lost) +
                                                " HIBERNEST_LOST_MARK=" + Quoted(mark));
    if (::access(mark.c_str(), F_OK) != 0) break;  // the run made fewer writes
    const std::string at = std::string(c.Name) + ", write " + std::to_string(lost) + " lost";
    if (run.Exit == 0) {
      EXPECT_EQ(Layout(disk), newLayout) << at << "\n" << run.Output;
      EXPECT_EQ(VerifyProblems(disk), "") << at << "\n" << run.Output;
    } else {
      ++found;
      EXPECT_EQ(run.Exit, InterpreterWriteFailed) << at << "\n" << run.Output;
    }
    if (c.FileSystem != nullptr) ExpectFilesIntact(disk, at + "\n" + run.Output);
  }
  EXPECT_GT(found, 0) << "no lost write was found";
}

INSTANTIATE_TEST_SUITE_P(WritePoints, FaultTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.Name); });

}  // namespace
}  // namespace hibernest
