// Shrinking and extending partitions that hold ext4 and NTFS keeps every file:
// afterwards e2fsck -fn or ntfsfix -n is clean, every checksum matches, and
// sfdisk and sgdisk find the table sound. Mounted partitions are refused. As
// root, on sparse images reached through loop devices that are always detached.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "disk/tests/DiskImages.h"

namespace hibernest {
namespace {

using images::CommandResult;
using images::ImageContent;
using images::Loop;
using images::LoopDevicesOver;
using images::Quoted;
using images::ScratchFolder;
using images::Sfdisk;
using images::SfdiskJson;
using images::Shell;
using images::VerifyProblems;

constexpr std::uint64_t kMB = 1048576;

// What a process's trace (strace -y) shows of its writes to loop devices.
struct DeviceWrites {
  int Writes = 0;
  int Flushes = 0;
  // Writes that landed anywhere but where the one before them ended, while that
  // one was not yet flushed: a power cut may keep the later without the earlier.
  std::vector<std::string> Unordered;
};

DeviceWrites WritesIn(const std::string& traceFile) {
  static const std::regex call(R"(^(\w+)\((\d+)</dev/loop\d+>(.*)\)\s+= (-?\d+))");
  DeviceWrites seen;
  std::map<std::string, long long> position;
  bool dirty = false;
  long long end = -1;
  long long length = -1;
  std::ifstream file(traceFile);
  for (std::string line; std::getline(file, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, call)) continue;
    const std::string op = m[1];
    const long long result = std::stoll(m[4]);
    long long offset = 0;
    if (op == "lseek") {
      position[m[2]] = result;
      continue;
    }
    if (op == "fdatasync" || op == "fsync") {
      ++seen.Flushes;
      dirty = false;
      continue;
    }
    if (op == "write") {
      offset = position[m[2]];
      position[m[2]] += std::max(result, 0LL);
    } else if (op == "pwrite64") {
      const std::string rest = m[3];
      offset = std::stoll(rest.substr(rest.rfind(',') + 1));
    } else {
      continue;
    }
    ++seen.Writes;
    if (dirty && (offset != end || result != length)) seen.Unordered.push_back(line.substr(0, 60));
    dirty = true;
    end = offset + result;
    length = result;
  }
  return seen;
}

class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for loop devices and mounts";
    for (const char* tool : {"losetup", "mkfs.ext4", "e2fsck", "resize2fs", "mkntfs", "ntfsresize",
                             "ntfsfix", "ntfs-3g", "sha256sum", "sgdisk"}) {
      if (!images::HasTool(tool)) GTEST_SKIP() << "needs " << tool;
    }
    Loop probe(folder.Image("probe.img", 1), 0, kMB);
    if (probe.Path().empty()) GTEST_SKIP() << "no loop device to be had";
  }

  // Makes a file system on a partition and fills it with a few hundred small files
  // of random bytes and `megabytes` files of 1 MB; their checksums go to sums-<name>.
  void Fill(const std::string& image, std::uint64_t offset, std::uint64_t length,
            const std::string& mkfs, const std::string& name, int megabytes = 0) {
    Loop loop(image, offset, length);
    ASSERT_FALSE(loop.Path().empty());
    ASSERT_EQ(Shell(mkfs + " " + Quoted(loop.Path()) + " > /dev/null 2>&1").Exit, 0) << mkfs;
    const std::string mountPoint = folder.Path() + "/mnt";
    const std::string sums = folder.Path() + "/sums-" + name;
    const std::string large = megabytes == 0 ? std::string()
                                             : " && for i in $(seq 1 " + std::to_string(megabytes) +
                                                   "); do head -c 1M /dev/urandom > large$i; done";
    const CommandResult filled = Shell(
        "mkdir -p " + Quoted(mountPoint) + " && mount " +
        std::string(mkfs.find("ntfs") != std::string::npos ? "-t ntfs-3g " : "") +
        Quoted(loop.Path()) + " " + Quoted(mountPoint) + " && cd " + Quoted(mountPoint) +
        " && for i in $(seq 1 300); do head -c $(( (i * 7919) % 9000 + 1 )) /dev/urandom > "
        "file$i; done" +
        large + " && sha256sum file* " + (megabytes == 0 ? "" : "large* ") + "> " + Quoted(sums) +
        "; status=$?; cd / && umount " + Quoted(mountPoint) + "; exit $status");
    ASSERT_EQ(filled.Exit, 0) << filled.Output;
  }

  // The file system on the partition as it is now is clean and holds every file unchanged.
  void ExpectIntact(const std::string& image, std::int32_t partNum, bool ntfs,
                    const std::string& name) {
    const auto table = SfdiskJson(image);
    ASSERT_TRUE(table);
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    for (const auto& p : table->Partitions) {
      if (p.Number == partNum) {
        start = p.Start * 512;
        size = p.Size * 512;
      }
    }
    ASSERT_NE(size, 0u);
    Loop loop(image, start, size);
    ASSERT_FALSE(loop.Path().empty());
    const CommandResult check =
        Shell(std::string(ntfs ? "ntfsfix -n " : "e2fsck -f -n ") + Quoted(loop.Path()) + " 2>&1");
    EXPECT_EQ(check.Exit, 0) << check.Output;
    const std::string mountPoint = folder.Path() + "/mnt";
    const CommandResult sums =
        Shell("mkdir -p " + Quoted(mountPoint) + " && mount -o ro " +
              std::string(ntfs ? "-t ntfs-3g " : "") + Quoted(loop.Path()) + " " +
              Quoted(mountPoint) + " && cd " + Quoted(mountPoint) + " && sha256sum --quiet -c " +
              Quoted(folder.Path() + "/sums-" + name) + "; status=$?; cd / && umount " +
              Quoted(mountPoint) + "; exit $status");
    EXPECT_EQ(sums.Exit, 0) << sums.Output;
    EXPECT_EQ(VerifyProblems(image), "");
  }

  CommandResult Run(const std::string& image, const std::string& script) {
    const std::string path = folder.Path() + "/script.txt";
    Shell("printf '%s' " + Quoted(script) + " > " + Quoted(path));
    return Shell("HIBERNEST_BACKUP_DIR=" + Quoted(folder.Path() + "/backups") + " " +
                 Quoted(HIBERNEST_DISKPART) + " /S " + Quoted(path) + " --disk " + Quoted(image) +
                 " 2>&1");
  }

  std::uint64_t SizeOf(const std::string& image, std::int32_t partNum) {
    const auto table = SfdiskJson(image);
    if (!table) return 0;
    for (const auto& p : table->Partitions) {
      if (p.Number == partNum) return p.Size * 512;
    }
    return 0;
  }

  ScratchFolder folder;
};

TEST_F(FileSystemTest, Ext4IsShrunkAndExtendedWithEveryFileKept) {
  const std::string image = folder.Image("gpt.img", 256);
  ASSERT_TRUE(Sfdisk(image, "label: gpt\nstart=1M, size=128M\nstart=129M, size=32M\n"));
  Fill(image, kMB, 128 * kMB, "mkfs.ext4 -q -F", "ext4");
  const CommandResult shrunk = Run(image, "select disk 0\nselect partition 1\nshrink desired=48\n");
  ASSERT_EQ(shrunk.Exit, 0) << shrunk.Output;
  EXPECT_EQ(SizeOf(image, 1), 80 * kMB);
  ExpectIntact(image, 1, false, "ext4");

  const CommandResult extended = Run(image, "select disk 0\nselect partition 1\nextend\n");
  ASSERT_EQ(extended.Exit, 0) << extended.Output;
  EXPECT_NE(extended.Output.find("grew its ext4 file system"), std::string::npos);
  EXPECT_EQ(SizeOf(image, 1), 128 * kMB);
  ExpectIntact(image, 1, false, "ext4");
  Loop loop(image, kMB, 128 * kMB);
  EXPECT_NE(Shell("dumpe2fs -h " + Quoted(loop.Path()) + " 2>/dev/null")
                .Output.find("Block count:              131072"),
            std::string::npos);
}

// A resize2fs cut off by a power cut leaves the ext4 marked as not clean (state 0) while every
// structure checks out: such a file system was refused ("Please run 'e2fsck -f' first") though
// its check had just passed.
TEST_F(FileSystemTest, AnExt4MarkedNotCleanByACutResizeIsShrunkOnceItsCheckPasses) {
  const std::string image = folder.Image("gpt.img", 256);
  ASSERT_TRUE(Sfdisk(image, "label: gpt\nstart=1M, size=128M\n"));
  Fill(image, kMB, 128 * kMB, "mkfs.ext4 -q -F", "ext4");
  {
    Loop loop(image, kMB, 128 * kMB);
    ASSERT_EQ(Shell("debugfs -w -R 'ssv state 0' " + Quoted(loop.Path()) + " 2>&1").Exit, 0);
  }
  const CommandResult shrunk = Run(image, "select disk 0\nselect partition 1\nshrink desired=48\n");
  ASSERT_EQ(shrunk.Exit, 0) << shrunk.Output;
  EXPECT_EQ(SizeOf(image, 1), 80 * kMB);
  ExpectIntact(image, 1, false, "ext4");
}

// A power cut inside an offline resize2fs leaves errors that e2fsck -n finds, though every
// file is kept, and every later resize refuses it. The marker of the resize
// (ext-resize-UUID in the backup folder) says the errors are of the program's own making: the
// next extend first mends them with e2fsck -p, as the system's own check at boot would, and goes
// on. Errors without it are refused, the disk left as it was. What a cut grow left on a real
// kernel (the resize inode no longer valid) needs an answer, which preen never gives: refused
// with what to do, and e2fsck -p, stopping at the question, has written only the time of its
// run into the superblock.
TEST_F(FileSystemTest, AnExt4ResizeCutOffIsMendedByPreenOnlyWithItsOwnMarker) {
  // What a cut leaves, made with debugfs: an inode's block count wrong in a file system marked
  // as having errors; the resize inode no longer reaching its reserved blocks (its
  // double-indirect block zeroed), as a cut resize2fs grow left it on a real kernel; the root
  // directory gone, which no cut resize leaves and only a person may answer for.
  const std::string blocks = "set_inode_field <7> blocks 64\nssv state 3";
  const std::string resizeInode =
      "zap_block $(debugfs -R 'stat <7>' DEV 2>/dev/null | sed -n "
      "'s/.*(DIND):\\([0-9]*\\).*/\\1/p')";
  const std::string rootGone = "clri <2>";
  struct Case {
    const char* what;
    bool marker;
    bool otherVolume;  // the marker names another file system's UUID
    const std::string& damage;
    const char* found;  // what e2fsck -f -n says of it
    bool finished;
    const char* refusal;
  };
  const Case cases[] = {
      {"its own marker", true, false, blocks, "Inode 7, i_blocks", true, ""},
      {"its own marker, the resize inode half written", true, false, resizeInode,
       "Resize inode not valid", true, ""},
      {"no marker", false, false, blocks, "Inode 7, i_blocks", false, "does not pass its check"},
      {"the marker of another file system", true, true, resizeInode, "Resize inode not valid",
       false, "does not pass its check"},
      {"its own marker, damage that needs an answer", true, false, rootGone,
       "Root inode is not a directory", false,
       "e2fsck -p cannot mend what it left: run e2fsck -f on it yourself"},
  };
  const std::string backups = folder.Path() + "/backups";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string image = folder.Image("cut.img", 256);
    ASSERT_TRUE(Sfdisk(image, "label: gpt\nstart=1M, size=64M\n"));
    Fill(image, kMB, 64 * kMB, "mkfs.ext4 -q -F", "ext4");
    std::string uuid;
    {
      Loop loop(image, kMB, 64 * kMB);
      const std::string dev = Quoted(loop.Path());
      std::string damage = c.damage;
      if (const auto at = damage.find("DEV"); at != std::string::npos) damage.replace(at, 3, dev);
      ASSERT_EQ(Shell("printf '%s\\n' \"" + damage + "\" | debugfs -w -f - " + dev + " 2>&1").Exit,
                0);
      const CommandResult found = Shell("e2fsck -f -n " + dev + " 2>&1");
      ASSERT_GE(found.Exit, 4) << found.Output;
      EXPECT_NE(found.Output.find(c.found), std::string::npos) << found.Output;
      uuid = Shell("od -An -v -t x1 -j 1128 -N 16 " + dev + " | tr -d ' \\n'").Output;
      ASSERT_EQ(uuid.size(), 32u) << uuid;
    }
    ASSERT_EQ(Shell("rm -rf " + Quoted(backups) + " && mkdir -m 0700 " + Quoted(backups)).Exit, 0);
    if (c.otherVolume) uuid[0] = uuid[0] == '0' ? '1' : '0';
    const std::string marker = backups + "/ext-resize-" + uuid;
    if (c.marker) {
      std::ofstream(marker) << "uuid " << uuid << "\ndisk " << image
                            << "\npartition 1\nbegun 20250101T101010Z\n";
    }
    const std::string before = folder.Path() + "/before.img";
    ASSERT_EQ(Shell("cp --sparse=always " + Quoted(image) + " " + Quoted(before)).Exit, 0);

    const CommandResult run = Run(image, "select disk 0\nselect partition 1\nextend size=32\n");
    if (c.finished) {
      ASSERT_EQ(run.Exit, 0) << run.Output;
      EXPECT_NE(run.Output.find("cut off"), std::string::npos) << run.Output;
      EXPECT_NE(run.Output.find("e2fsck -f -p"), std::string::npos) << run.Output;
      EXPECT_EQ(SizeOf(image, 1), 96 * kMB);
      ExpectIntact(image, 1, false, "ext4");
      EXPECT_FALSE(std::filesystem::exists(marker));
      continue;
    }
    EXPECT_EQ(run.Exit, 6) << run.Output;
    EXPECT_NE(run.Output.find(c.refusal), std::string::npos) << run.Output;
    EXPECT_EQ(std::filesystem::exists(marker), c.marker);
    // The bytes that differ, each as its offset: none but in the primary superblock, where
    // e2fsck -p records its run, and only where it ran.
    const bool preened = c.marker && !c.otherVolume;
    const CommandResult changed =
        Shell("cmp -l " + Quoted(before) + " " + Quoted(image) + " | awk '{ print $1 - 1 }'");
    std::istringstream offsets(changed.Output);
    for (std::uint64_t at = 0; offsets >> at;) {
      EXPECT_TRUE(preened && at >= kMB + 1024 && at < kMB + 2048) << "byte " << at;
    }
  }
}

TEST_F(FileSystemTest, NtfsIsShrunkAndAfterItsCheckExtended) {
  const std::string image = folder.Image("gpt.img", 256);
  ASSERT_TRUE(Sfdisk(image, "label: gpt\nstart=1M, size=16M\nstart=17M, size=128M\n"));
  Fill(image, 17 * kMB, 128 * kMB, "mkntfs -Q -F", "ntfs");
  const CommandResult shrunk = Run(image, "select disk 0\nselect partition 2\nshrink desired=40\n");
  ASSERT_EQ(shrunk.Exit, 0) << shrunk.Output;
  EXPECT_EQ(SizeOf(image, 2), 88 * kMB);
  ExpectIntact(image, 2, true, "ntfs");

  // ntfsresize leaves the volume marked for Windows to check: until then it is not resized.
  const std::string before = ImageContent(image);
  const CommandResult refused = Run(image, "select disk 0\nselect partition 2\nextend\n");
  EXPECT_EQ(refused.Exit, 6) << refused.Output;
  EXPECT_TRUE(ImageContent(image) == before);
  {
    Loop loop(image, 17 * kMB, 88 * kMB);
    ASSERT_EQ(Shell("ntfsfix -d " + Quoted(loop.Path()) + " > /dev/null").Exit, 0);
  }
  const CommandResult extended = Run(image, "select disk 0\nselect partition 2\nextend size=20\n");
  ASSERT_EQ(extended.Exit, 0) << extended.Output;
  EXPECT_EQ(SizeOf(image, 2), 108 * kMB);
  ExpectIntact(image, 2, true, "ntfs");
}

// A power cut after ntfsresize and before the table write leaves the volume shrunk
// in its old partition and marked for a check, which every later ntfsresize refuses.
// The marker of the resize (ntfs-resize-SERIAL in the backup folder) says the mark
// is the program's own, and the next shrink finishes the change; a mark without one
// (Windows') is refused with ntfsresize's words and the disk left as it was. A cut while
// ntfsresize moved clusters leaves its bitmap behind its records, which only Windows' check
// mends: refused too, and the user told to start Windows once.
TEST_F(FileSystemTest, AShrinkCutOffAfterNtfsresizeIsFinishedOnlyWithItsOwnMarker) {
  struct Case {
    const char* what;
    bool marker;
    std::uint64_t serialOffset;  // the marker names the volume's serial plus this
    bool movingData;             // cut while it moved clusters: the bitmap is behind
    bool finished;
    const char* refusal;
  };
  const Case cases[] = {
      {"its own marker", true, 0, false, true, ""},
      {"no marker: a mark of Windows'", false, 0, false, false, "Volume is scheduled for check"},
      {"the marker of another volume", true, 1, false, false, "Volume is scheduled for check"},
      {"its own marker, cut while moving data", true, 0, true, false, "start Windows once"},
  };
  const std::string backups = folder.Path() + "/backups";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string image = folder.Image("cut.img", 256);
    ASSERT_TRUE(Sfdisk(image, "label: gpt\nstart=1M, size=128M\n"));
    Fill(image, kMB, 128 * kMB, "mkntfs -Q -F", "ntfs");
    std::uint64_t serial = 0;
    {
      // The cut: the volume shrunk as the shrink below would, the table left as it was.
      Loop loop(image, kMB, 128 * kMB);
      ASSERT_EQ(Shell("ntfsresize --force --size " + std::to_string(88 * kMB) + " " +
                      Quoted(loop.Path()) + " > /dev/null 2>&1")
                    .Exit,
                0);
      serial =
          std::stoull(Shell("od -An -t x8 -j 72 -N 8 " + Quoted(loop.Path())).Output, nullptr, 16);
      if (c.movingData) {
        // The bitmap ($Bitmap, inode 6) no longer tells which clusters the records use: 32
        // bits of it turned over, whatever they were.
        const std::string lcn = Shell("ntfsinfo --force -i 6 -v " + Quoted(loop.Path()) +
                                      " 2>/dev/null | awk '$1 == \"0x0\" { print $2; exit }'")
                                    .Output;
        ASSERT_FALSE(lcn.empty());
        const std::string at = std::to_string(std::stoull(lcn, nullptr, 16) * 4096 + 1000);
        ASSERT_EQ(Shell("dd if=" + Quoted(loop.Path()) + " bs=1 skip=" + at +
                        " count=4 status=none | perl -pe '$_ = ~$_' | dd of=" +
                        Quoted(loop.Path()) + " bs=1 seek=" + at + " conv=notrunc status=none")
                      .Exit,
                  0);
      }
    }
    ASSERT_EQ(Shell("rm -rf " + Quoted(backups) + " && mkdir -m 0700 " + Quoted(backups)).Exit, 0);
    char name[40];
    std::snprintf(name, sizeof(name), "ntfs-resize-%016llX",
                  static_cast<unsigned long long>(serial + c.serialOffset));
    const std::string marker = backups + "/" + name;
    if (c.marker)
      std::ofstream(marker) << "disk " << image << "\npartition 1\nbegun 20250101T101010Z\n";
    const std::string before = ImageContent(image);

    const CommandResult run = Run(image, "select disk 0\nselect partition 1\nshrink desired=40\n");
    if (c.finished) {
      ASSERT_EQ(run.Exit, 0) << run.Output;
      EXPECT_NE(run.Output.find("cut off"), std::string::npos) << run.Output;
      EXPECT_NE(run.Output.find("Windows checks it at its next start"), std::string::npos)
          << run.Output;
      EXPECT_EQ(SizeOf(image, 1), 88 * kMB);
      ExpectIntact(image, 1, true, "ntfs");
      EXPECT_FALSE(std::filesystem::exists(marker));
    } else {
      EXPECT_EQ(run.Exit, 6) << run.Output;
      EXPECT_NE(run.Output.find(c.refusal), std::string::npos) << run.Output;
      EXPECT_TRUE(ImageContent(image) == before);
      EXPECT_EQ(std::filesystem::exists(marker), c.marker);
    }
  }
}

// ntfsresize copies the clusters it moves and then rewrites the records that point
// at them, with no flush between: unflushed, the kernel may write a record before
// the copy it points at. The program starts it with writes kept in order.
TEST_F(FileSystemTest, NtfsResizeFlushesWhatItMovedBeforeItWritesElsewhere) {
  if (!images::HasTool("strace")) GTEST_SKIP() << "needs strace";
  const std::string image = folder.Image("gpt.img", 160);
  ASSERT_TRUE(Sfdisk(image, "label: gpt\nstart=1M, size=128M\n"));
  Fill(image, kMB, 128 * kMB, "mkntfs -Q -F", "ntfs", 80);
  const std::string trace = folder.Path() + "/trace";
  const std::string script = folder.Path() + "/shrink.txt";
  std::ofstream(script) << "select disk 0\nselect partition 1\nshrink desired=36\n";
  // LeakSanitizer cannot look at a program that strace traces; in such a build its leaks are
  // left to the other tests.
  const CommandResult shrunk = Shell(
      "ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" strace -ff -qq -y "
      "-e trace=lseek,write,pwrite64,fdatasync,fsync -o " +
      Quoted(trace) + " " + Quoted(HIBERNEST_DISKPART) + " /S " + Quoted(script) +
      " --backup-dir " + Quoted(folder.Path() + "/backups") + " --disk " + Quoted(image) + " 2>&1");
  ASSERT_EQ(shrunk.Exit, 0) << shrunk.Output;
  EXPECT_EQ(SizeOf(image, 1), 92 * kMB);

  DeviceWrites resize;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    const DeviceWrites writes = WritesIn(entry.path());
    if (writes.Writes > resize.Writes) resize = writes;
  }
  EXPECT_GT(resize.Writes, 1000) << "the shrink moved too little to show the order";
  EXPECT_GT(resize.Flushes, 0);
  EXPECT_TRUE(resize.Unordered.empty())
      << resize.Unordered.size() << " unordered, the first " << resize.Unordered.front();
  ExpectIntact(image, 1, true, "ntfs");
}

TEST_F(FileSystemTest, ALogicalExt4GrowsOnlyUpToTheNextBootRecord) {
  const std::string image = folder.Image("mbr.img", 256);
  ASSERT_TRUE(Sfdisk(image,
                     "label: dos\nstart=1M, size=200M, type=5\nstart=2M, size=96M\n"
                     "start=120M, size=20M\n"));
  Fill(image, 2 * kMB, 96 * kMB, "mkfs.ext4 -q -F", "logical");
  const CommandResult run =
      Run(image, "select disk 0\nselect partition 5\nshrink desired=32\nextend\nlist partition\n");
  ASSERT_EQ(run.Exit, 0) << run.Output;
  // Partition 6 starts at 120 MB, its boot record at 119 MB: 5 may reach 119 MB.
  EXPECT_EQ(SizeOf(image, 5), 117 * kMB);
  ExpectIntact(image, 5, false, "logical");
}

// The whole disk as a block device (a loop device over the image): the changes
// are made under its lock, its file system reached without a partition node,
// and a disk whose lock another program holds is left alone.
TEST_F(FileSystemTest, OnABlockDeviceTheSameChangesHoldTheDiskLock) {
  const std::string image = folder.Image("gpt.img", 256);
  ASSERT_TRUE(Sfdisk(image, "label: gpt\nstart=1M, size=128M\n"));
  Fill(image, kMB, 128 * kMB, "mkfs.ext4 -q -F", "ext4");
  Loop disk(image, 0, 256 * kMB);
  ASSERT_FALSE(disk.Path().empty());

  const std::string before = ImageContent(image);
  const std::string script = folder.Path() + "/create.txt";
  std::ofstream(script) << "select disk 0\ncreate partition primary size=8\n";
  // Another program holds the whole-disk lock for the length of the run.
  const CommandResult held =
      Shell("flock " + Quoted(disk.Path()) + " " + Quoted(HIBERNEST_DISKPART) + " /S " +
            Quoted(script) + " --backup-dir " + Quoted(folder.Path() + "/backups") + " --disk " +
            Quoted(disk.Path()) + " 2>&1");
  EXPECT_EQ(held.Exit, 5) << held.Output;
  EXPECT_NE(held.Output.find("in use"), std::string::npos) << held.Output;
  EXPECT_TRUE(ImageContent(image) == before);

  const CommandResult run =
      Run(disk.Path(),
          "select disk 0\nselect partition 1\nshrink desired=32\ncreate partition primary "
          "size=8\nlist partition\n");
  ASSERT_EQ(run.Exit, 0) << run.Output;
  EXPECT_EQ(SizeOf(image, 1), 96 * kMB);
  EXPECT_EQ(SizeOf(image, 2), 8 * kMB);
  ExpectIntact(image, 1, false, "ext4");
  EXPECT_EQ(VerifyProblems(disk.Path()), "");
}

TEST_F(FileSystemTest, MountedAndOverfullFileSystemsAreRefusedAndLeftAsTheyWere) {
  const std::string image = folder.Image("gpt.img", 128);
  ASSERT_TRUE(Sfdisk(image, "label: gpt\nstart=1M, size=64M\nstart=70M, size=32M\n"));
  Fill(image, kMB, 64 * kMB, "mkfs.ext4 -q -F", "used");
  {
    // 40 MB of data: it cannot shrink to 24 MB.
    Loop loop(image, kMB, 64 * kMB);
    const std::string mountPoint = folder.Path() + "/mnt";
    ASSERT_EQ(Shell("mount " + Quoted(loop.Path()) + " " + Quoted(mountPoint) +
                    " && head -c 40M /dev/urandom > " + Quoted(mountPoint + "/big") +
                    " && umount " + Quoted(mountPoint))
                  .Exit,
              0);
  }
  std::string before = ImageContent(image);
  const CommandResult full = Run(image, "select disk 0\nselect partition 1\nshrink desired=40\n");
  EXPECT_EQ(full.Exit, 6) << full.Output;
  EXPECT_NE(full.Output.find("needs at least"), std::string::npos) << full.Output;
  EXPECT_TRUE(ImageContent(image) == before);

  Loop loop(image, kMB, 64 * kMB);
  const std::string mountPoint = folder.Path() + "/mnt";
  ASSERT_EQ(Shell("mount -o ro " + Quoted(loop.Path()) + " " + Quoted(mountPoint)).Exit, 0);
  before = ImageContent(image);
  for (const char* command : {"shrink desired=8", "extend", "delete partition"}) {
    SCOPED_TRACE(command);
    const CommandResult used =
        Run(image, std::string("select disk 0\nselect partition 1\n") + command + "\n");
    EXPECT_EQ(used.Exit, 5) << used.Output;
    EXPECT_NE(used.Output.find("is mounted on " + mountPoint), std::string::npos) << used.Output;
  }
  Shell("umount " + Quoted(mountPoint));
  EXPECT_TRUE(ImageContent(image) == before);
  // The program's own loop devices are all detached again: only the test's is left.
  const std::string associated = LoopDevicesOver(image, 1);
  EXPECT_EQ(std::count(associated.begin(), associated.end(), '\n'), 1) << associated;
}

}  // namespace
}  // namespace hibernest
