// Proves that a create which meets a changed disk, or lacks what it needs, fails clearly and
// changes nothing: the disk swapped or its table changed between the scan and a step, the image
// gone, the interpreter missing, the temporary or backup folder unusable, the image read-only.
// How: the built program with the real interpreter on sparse images; the disk is changed while
// the workflow pauses after a failed step (the log line tells when), in one rename; the image is
// compared byte for byte. Mounted folders (tmpfs) need root, else those cases are skipped.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "disk/tests/DiskImages.h"

namespace hibernest::images {
namespace {

// 64 MiB, no free space left: every create fails, and the one partition holds no
// file system, so its shrink fails too.
const char* kFullDisk = "label: dos\nlabel-id: 0x0000a11c\nstart=2048, type=83\n";

// Runs `command` with its standard error in its output; when the output
// shows the `occurrence`th line holding `trigger`, runs `action` while the
// program goes on.
CommandResult RunWatched(const std::string& command, const std::string& trigger = "",
                         int occurrence = 1, const std::function<void()>& action = {}) {
  CommandResult run;
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  int seen = 0;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    run.Output += line;
    if (!trigger.empty() && std::string(line).find(trigger) != std::string::npos &&
        ++seen == occurrence) {
      action();
    }
  }
  const int status = ::pclose(pipe);
  run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// A small tmpfs mounted on a folder for the life of the object.
class Mount {
 public:
  Mount(const std::string& folder, const std::string& options) : Folder_(folder) {
    Mounted_ = Shell("mkdir -p " + Quoted(folder) + " && mount -t tmpfs -o " + options +
                     " hibernest-test " + Quoted(folder))
                   .Exit == 0;
  }
  ~Mount() {
    if (Mounted_) Shell("umount " + Quoted(Folder_));
  }
  bool Mounted() const { return Mounted_; }
  bool ReadOnly() { return Shell("mount -o remount,ro " + Quoted(Folder_)).Exit == 0; }

 private:
  std::string Folder_;
  bool Mounted_ = false;
};

class FailureEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HasTool("sfdisk")) GTEST_SKIP() << "no sfdisk";
    image = folder.Image("disk.img", 64);
    ASSERT_TRUE(Sfdisk(image, kFullDisk));
  }

  // hibernest --create with its log, on `disk` (the image by default).
  std::string Create(const std::string& environment = "", const std::string& program = "",
                     const std::string& disk = "") {
    return "HIBERNEST_BACKUP_DIR=" + Quoted(folder.Path() + "/backups") + " " +
           folder.ProgramEnvironment() + " " + environment + " " +
           Quoted(program.empty() ? HIBERNEST_PROGRAM : program) + " /DEBUG --disk " +
           Quoted(disk.empty() ? image : disk) + " --create --size 8";
  }

  void ExpectFailedCreate(const CommandResult& run) {
    EXPECT_EQ(run.Exit, 1) << run.Output;
    EXPECT_NE(run.Output.find("Creating.....Failed.\n"), std::string::npos) << run.Output;
  }

  bool Root() const { return ::geteuid() == 0; }

  ScratchFolder folder;
  std::string image;
};

// ---- The disk changes between the scan and a step ----

TEST_F(FailureEndToEnd, AnotherDiskInTheScannedOnesPlaceIsNeverTouched) {
  const std::string other = folder.Image("other.img", 64);
  ASSERT_TRUE(Sfdisk(other, "label: dos\nlabel-id: 0x0000b0b0\nstart=2048, size=16MiB\n"));
  const std::string otherContent = ImageContent(other);
  // The first create fails for want of room; in the pause before the next
  // step the drive at the path becomes another disk, one with room (in one rename).
  const CommandResult run = RunWatched(Create(), "Error Code: 00000004", 1, [&] {
    EXPECT_EQ(::rename(other.c_str(), image.c_str()), 0);
  });
  ExpectFailedCreate(run);
  EXPECT_EQ(Count(run.Output, "CallDiskPart"), 2) << run.Output;
  EXPECT_NE(run.Output.find("Error Code: 00000008"), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find("no longer the one scanned"), std::string::npos);
  EXPECT_TRUE(ImageContent(image) == otherContent) << "the other disk was changed";
}

TEST_F(FailureEndToEnd, APartitionMovedByAnotherProgramIsNeverShrunk) {
  // The same disk with partition 1 replaced by one that starts elsewhere, made
  // beforehand: in the pause before the step that shrinks partition 1 (both
  // creates have failed) it takes the scanned disk's place in one rename, well
  // within the pause however busy the machine is.
  const std::string edited = image + ".edited";
  ASSERT_EQ(Shell("cp " + Quoted(image) + " " + Quoted(edited) + " && sfdisk -q --delete " +
                  Quoted(edited) + " 1 && echo 'start=8MiB, size=32MiB, type=83' | " +
                  "sfdisk -q --append " + Quoted(edited))
                .Exit,
            0);
  const std::string changed = ImageContent(edited);
  const CommandResult run = RunWatched(Create(), "Error Code: 00000004", 2, [&] {
    EXPECT_EQ(::rename(edited.c_str(), image.c_str()), 0);
  });
  ExpectFailedCreate(run);
  EXPECT_EQ(Count(run.Output, "ShrinkPart"), 1) << run.Output;
  EXPECT_NE(run.Output.find("Error Code: 00000008"), std::string::npos) << run.Output;
  EXPECT_TRUE(ImageContent(image) == changed) << "the image was changed";
  EXPECT_EQ(VerifyProblems(image), "");
}

TEST_F(FailureEndToEnd, AnImageThatVanishesIsNotMadeAgain) {
  const CommandResult run = RunWatched(Create(), "Error Code: 00000004", 1,
                                       [&] { EXPECT_EQ(::unlink(image.c_str()), 0); });
  ExpectFailedCreate(run);
  EXPECT_NE(run.Output.find("Error Code: 00000003"), std::string::npos) << run.Output;
  EXPECT_NE(::access(image.c_str(), F_OK), 0) << "the image was made again";
}

// ---- Two at once ----

TEST_F(FailureEndToEnd, WhileOneRunsASecondChangeIsRefusedAndTouchesNothing) {
  // Both would write their steps to the same script file.
  const std::string second = folder.Image("second.img", 64);
  ASSERT_TRUE(Sfdisk(second, "label: dos\nstart=2048, size=16MiB, type=83\n"));
  const std::string secondContent = ImageContent(second);
  CommandResult refused;
  const CommandResult first = RunWatched(
      Create(), "CallDiskPart", 1, [&] { refused = Shell(Create("", "", second) + " 2>&1"); });
  ExpectFailedCreate(first);  // the first disk has no room: it runs its steps to the end
  EXPECT_EQ(refused.Exit, 1) << refused.Output;
  EXPECT_NE(refused.Output.find("another Hibernest is running"), std::string::npos)
      << refused.Output;
  EXPECT_EQ(refused.Output.find("CallDiskPart"), std::string::npos) << refused.Output;
  EXPECT_TRUE(ImageContent(second) == secondContent) << "the second disk was changed";
}

// ---- What the create needs is missing or unusable ----

TEST_F(FailureEndToEnd, WithoutTheInterpreterTheFirstStepIsTheLast) {
  // The program alone in a folder, with nothing on PATH: no interpreter anywhere.
  const std::string lonely = folder.Path() + "/lonely";
  ASSERT_EQ(Shell("mkdir -p " + Quoted(lonely) + "/empty && cp " + Quoted(HIBERNEST_PROGRAM) + " " +
                  Quoted(lonely))
                .Exit,
            0);
  const std::string before = ImageContent(image);
  const CommandResult run =
      RunWatched(Create("PATH=" + Quoted(lonely + "/empty"), lonely + "/hibernest"));
  ExpectFailedCreate(run);
  EXPECT_EQ(Count(run.Output, "CallDiskPart"), 1) << run.Output;
  EXPECT_NE(run.Output.find("The interpreter could not be started: "), std::string::npos)
      << run.Output;
  EXPECT_NE(run.Output.find("Error Code: 0000007F"), std::string::npos);
  EXPECT_TRUE(ImageContent(image) == before) << "the image was changed";
}

struct UnusableFolderCase {
  const char* name;
  const char* mountOptions;
  bool readOnly;
  bool fill;             // fill it up before the run
  const char* variable;  // the folder the run is given
  bool roomOnDisk;       // the disk has room: the create itself would work
  const char* logged;    // in the log
};

class UnusableFolder : public FailureEndToEnd,
                       public ::testing::WithParamInterface<UnusableFolderCase> {};

TEST_P(UnusableFolder, TheCreateFailsClearlyAndWritesNothing) {
  const UnusableFolderCase& c = GetParam();
  if (!Root()) GTEST_SKIP() << "mounting a small file system needs root";
  if (c.roomOnDisk) {
    ASSERT_TRUE(Sfdisk(image, "label: dos\nstart=2048, size=16MiB, type=83\n"));
  }
  const std::string mounted = folder.Path() + "/mounted";
  Mount mount(mounted, c.mountOptions);
  ASSERT_TRUE(mount.Mounted());
  if (c.fill) Shell("dd if=/dev/zero of=" + Quoted(mounted + "/filler") + " bs=4k status=none");
  if (c.readOnly) {
    ASSERT_TRUE(mount.ReadOnly());
  }
  const std::string before = ImageContent(image);
  const CommandResult run = RunWatched(Create(std::string(c.variable) + "=" + Quoted(mounted)));
  ExpectFailedCreate(run);
  EXPECT_NE(run.Output.find(c.logged), std::string::npos) << run.Output;
  EXPECT_TRUE(ImageContent(image) == before) << "the image was changed";
  if (std::string(c.variable) == "HIBERNEST_BACKUP_DIR") {
    EXPECT_EQ(Shell("ls -A " + Quoted(mounted)).Output, "filler\n") << "a half backup was left";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableFolder,
    ::testing::Values(
        UnusableFolderCase{"TemporaryFolderReadOnly", "size=64k,mode=1777", true, false, "TMPDIR",
                           false, "Script not saved: no private folder for scripts"},
        UnusableFolderCase{"TemporaryFolderFull", "size=64k,mode=1777", false, true, "TMPDIR",
                           false, "Script not saved: "},
        UnusableFolderCase{"BackupFolderFull", "size=64k,mode=0700", false, true,
                           "HIBERNEST_BACKUP_DIR", true,
                           "could not be saved before changing it, so nothing was changed"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(FailureEndToEnd, AReadOnlyImageIsLeftAsItIs) {
  if (!Root()) GTEST_SKIP() << "mounting a small file system needs root";
  const std::string mounted = folder.Path() + "/readonly";
  Mount mount(mounted, "size=80m");
  ASSERT_TRUE(mount.Mounted());
  const std::string readOnlyImage = mounted + "/disk.img";
  ASSERT_EQ(Shell("cp --sparse=always " + Quoted(image) + " " + Quoted(readOnlyImage)).Exit, 0);
  ASSERT_TRUE(Sfdisk(readOnlyImage, "label: dos\nstart=2048, size=16MiB, type=83\n"));
  ASSERT_TRUE(mount.ReadOnly());
  const std::string before = ImageContent(readOnlyImage);
  const CommandResult run = RunWatched(Create("", "", readOnlyImage));
  ExpectFailedCreate(run);
  EXPECT_NE(run.Output.find("cannot open " + readOnlyImage + ": Read-only file system"),
            std::string::npos)
      << run.Output;
  EXPECT_NE(run.Output.find("Error Code: 00000007"), std::string::npos);
  EXPECT_TRUE(ImageContent(readOnlyImage) == before) << "the image was changed";
}

}  // namespace
}  // namespace hibernest::images
