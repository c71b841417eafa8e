// Partitions that are mounted or held on a disk whose partitions the kernel
// knows: a mounted ext4 grows online into the space a delete gives back; a
// mounted file system is never shrunk and a held partition never touched, the
// table byte for byte as it was. Loop devices with kernel partitions, as root.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "disk/tests/DiskImages.h"
#include "tests/BlockDevices.h"
#include "tests/FileSystemImages.h"

namespace hibernest::images {
namespace {

constexpr std::uint64_t kMiB = 1048576;

// The bytes of a GPT's primary and backup tables (an MBR's within the first).
std::string TableBytes(const std::string& image) {
  return Shell("head -c 17408 " + Quoted(image) + " | sha256sum; tail -c 16896 " + Quoted(image) +
               " | sha256sum")
      .Output;
}

// Online resizing of ext4 needs CAP_SYS_RESOURCE, which containers may withhold even from root.
bool MayResizeOnline() {
  return Shell(
             "cap=$(awk '/^CapEff/ { print $2 }' /proc/self/status); "
             "test $(( 0x$cap >> 24 & 1 )) = 1")
             .Exit == 0;
}

// A thing set up for one case and always taken down again.
class Undo {
 public:
  explicit Undo(std::string command) : Command_(std::move(command)) {}
  ~Undo() {
    if (!Command_.empty()) Shell(Command_ + " >/dev/null 2>&1");
  }
  Undo(const Undo&) = delete;
  Undo& operator=(const Undo&) = delete;
  bool Empty() const { return Command_.empty(); }

 private:
  std::string Command_;
};

class MountedFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = BlockDevicesMissing(); !missing.empty())
      GTEST_SKIP() << missing;
    if (const std::string missing = FileSystemToolsMissing(folder.Path()); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
  }

  CommandResult DiskPart(const KernelDisk& disk, const std::string& script) {
    const std::string path = folder.Path() + "/script.txt";
    Shell("printf '%s' " + Quoted(script) + " > " + Quoted(path));
    return Shell(Quoted(HIBERNEST_DISKPART) + " /S " + Quoted(path) + " --backup-dir " +
                 Quoted(folder.Path() + "/backups") + " --disk " + Quoted(disk.Path()) + " 2>&1");
  }

  ScratchFolder folder;
};

TEST_F(MountedFileSystemTest, DeleteGivesItsSpaceBackToAMountedExt4) {
  const std::string image = folder.Image("disk.img", 256);
  // MBR: on GPT disks the partition before the second entry keeps its size.
  ASSERT_TRUE(Sfdisk(image, "label: dos\nstart=1MiB, size=128MiB, type=83\nsize=64MiB, type=84\n"));
  const std::string sums = folder.Path() + "/sums";
  ASSERT_EQ(FillFileSystem(image, kMiB, 128 * kMiB, FsType::Ext4, folder.Path() + "/fill", sums),
            "");
  const bool online = MayResizeOnline();
  const std::uint64_t size = online ? 192 * kMiB : 128 * kMiB;
  {
    KernelDisk disk(image);
    ASSERT_EQ(disk.Error(), "");
    Mounted mounted(disk.PartitionPath(1), folder.Path() + "/root");
    ASSERT_TRUE(mounted.Ok()) << mounted.Error();

    const CommandResult run =
        Shell("HIBERNEST_BACKUP_DIR=" + Quoted(folder.Path() + "/backups") + " " +
              folder.ProgramEnvironment() + " " + Quoted(HIBERNEST_PROGRAM) + " /DEBUG --disk " +
              Quoted(disk.Path()) + " --delete 2>&1");
    EXPECT_EQ(run.Exit, 0) << run.Output;
    EXPECT_NE(run.Output.find("Deleting.....Done."), std::string::npos) << run.Output;
    const auto table = SfdiskJson(disk.Path());
    ASSERT_TRUE(table);
    ASSERT_EQ(table->Partitions.size(), 1u);
    EXPECT_EQ(table->Partitions[0].Size * 512, size) << run.Output;
    EXPECT_EQ(KernelDisagrees(disk), "");
    const CommandResult df =
        Shell("df -B1 --output=size " + Quoted(mounted.Folder()) + " | tail -1");
    if (online) {
      // The mounted file system itself is larger: 192 MiB less its own overhead.
      EXPECT_GT(std::stoull(df.Output), 170 * kMiB) << df.Output;
    } else {
      // The kernel refuses the online resize: the partition gets its old size back.
      EXPECT_NE(run.Output.find("the partition was given its old size back"), std::string::npos)
          << run.Output;
      std::cout << "[  NOTE    ] without CAP_SYS_RESOURCE only the refused online grow is tried\n";
    }
  }
  EXPECT_EQ(VerifyProblems(image), "");
  EXPECT_EQ(FileSystemProblems(image, kMiB, size, FsType::Ext4, folder.Path() + "/check", sums),
            "");
}

// Shrinking a mounted ext4 or NTFS is refused with the mount point named.
TEST_F(MountedFileSystemTest, AMountedFileSystemIsNeverShrunk) {
  for (const auto& [name, type] : {std::pair{"ext4", FsType::Ext4}, {"ntfs", FsType::Ntfs}}) {
    SCOPED_TRACE(name);
    const std::string image = folder.Image(std::string(name) + ".img", 160);
    ASSERT_TRUE(Sfdisk(image, "label: gpt\nstart=1MiB, size=128MiB\n"));
    const std::string sums = folder.Path() + "/sums-" + name;
    ASSERT_EQ(FillFileSystem(image, kMiB, 128 * kMiB, type, folder.Path() + "/fill", sums), "");
    const std::string tableBefore = TableBytes(image);
    {
      KernelDisk disk(image);
      ASSERT_EQ(disk.Error(), "");
      Mounted mounted(disk.PartitionPath(1), folder.Path() + "/mnt-" + name,
                      type == FsType::Ntfs ? "-t ntfs-3g" : "");
      ASSERT_TRUE(mounted.Ok()) << mounted.Error();
      const CommandResult run =
          DiskPart(disk, "select disk 0\nselect partition 1\nshrink desired=32\n");
      EXPECT_EQ(run.Exit, 5) << run.Output;
      EXPECT_NE(run.Output.find("mounted on " + mounted.Folder()), std::string::npos) << run.Output;
      EXPECT_EQ(TableBytes(disk.Path()), tableBefore);
      EXPECT_EQ(KernelDisagrees(disk), "");
    }
    EXPECT_EQ(TableBytes(image), tableBefore);
    EXPECT_EQ(FileSystemProblems(image, kMiB, 128 * kMiB, type, folder.Path() + "/check", sums),
              "");
  }
}

// Swap and a device-mapper device over a partition (as LVM and dm-crypt make)
// hold it: it is neither resized nor deleted.
TEST_F(MountedFileSystemTest, AHeldPartitionIsNeitherResizedNorDeleted) {
  struct HolderCase {
    const char* name;
    // Makes the holder; the command that takes it down, or empty when it cannot be made here.
    std::function<std::string(const std::string& node)> setUp;
    const char* words;
  };
  const std::string dmName = "hibernest-test-" + std::to_string(::getpid());
  const std::vector<HolderCase> cases = {
      {"swap",
       [](const std::string& node) {
         const bool on =
             Shell("mkswap " + Quoted(node) + " >/dev/null && swapon " + Quoted(node)).Exit == 0;
         return on ? "swapoff " + Quoted(node) : "";
       },
       "in use as swap"},
      {"device-mapper",
       [&](const std::string& node) {
         const bool made = Shell("echo \"0 $(blockdev --getsz " + Quoted(node) + ") linear " +
                                 node + " 0\" | dmsetup create " + dmName + " 2>/dev/null")
                               .Exit == 0;
         return made ? "dmsetup remove " + dmName : "";
       },
       "is held by dm-"},
  };
  for (const HolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string image = folder.Image(std::string(c.name) + ".img", 128);
    // Free space after partition 1, so that only the holder stops the extend.
    ASSERT_TRUE(Sfdisk(image, "label: gpt\nstart=1MiB, size=32MiB\nstart=64MiB, size=32MiB\n"));
    KernelDisk disk(image);
    ASSERT_EQ(disk.Error(), "");
    const Undo undo(c.setUp(disk.PartitionPath(1)));
    if (undo.Empty()) {
      std::cout << "[  NOTE    ] no " << c.name << " holder can be made on this machine\n";
      continue;
    }
    const std::string before = TableBytes(disk.Path());
    for (const char* command : {"extend", "shrink desired=8", "delete partition"}) {
      SCOPED_TRACE(command);
      const CommandResult run =
          DiskPart(disk, std::string("select disk 0\nselect partition 1\n") + command + "\n");
      EXPECT_EQ(run.Exit, 5) << run.Output;
      EXPECT_NE(run.Output.find(c.words), std::string::npos) << run.Output;
    }
    EXPECT_EQ(TableBytes(disk.Path()), before);
    EXPECT_EQ(KernelDisagrees(disk), "");
  }
}

}  // namespace
}  // namespace hibernest::images
