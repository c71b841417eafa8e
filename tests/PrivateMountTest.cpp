// A mount the interpreter makes for a tool holds its own file system only: a
// file system that someone else unmounts meanwhile is free at once (real loop devices).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "disk/tests/DiskImages.h"
#include "platform/linux/PrivateMount.h"
#include "tests/BlockDevices.h"
#include "tests/FileSystemImages.h"

namespace hibernest::images {
namespace {

constexpr std::uint64_t kLength = 32 * 1048576;

// No one holds the device: the kernel lets it be opened exclusively only then.
bool IsFree(const std::string& device) {
  const int fd = ::open(device.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// A child process that holds a private mount of `device` until told to end.
class MountingChild {
 public:
  explicit MountingChild(const std::string& device) {
    if (::pipe(toChild_) != 0 || ::pipe(toParent_) != 0) return;
    pid_ = ::fork();
    if (pid_ != 0) return;
    HoldUntilTold(device);
    ::_exit(0);
  }
  ~MountingChild() {
    if (pid_ > 0) {
      const char go = 'g';
      (void)::write(toChild_[1], &go, 1);
      ::waitpid(pid_, nullptr, 0);
    }
    for (const int fd : {toChild_[0], toChild_[1], toParent_[0], toParent_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  MountingChild(const MountingChild&) = delete;
  MountingChild& operator=(const MountingChild&) = delete;

  // The child has its mount.
  bool Mounted() {
    char answer = 0;
    return pid_ > 0 && ::read(toParent_[0], &answer, 1) == 1 && answer == 'y';
  }

 private:
  void HoldUntilTold(const std::string& device) {
    PrivateMount mount(device, "ext4");
    const char answer = mount.Ok() ? 'y' : 'n';
    char go = 0;
    if (::write(toParent_[1], &answer, 1) == 1) (void)::read(toChild_[0], &go, 1);
  }

  int toChild_[2] = {-1, -1};
  int toParent_[2] = {-1, -1};
  pid_t pid_ = -1;
};

TEST(PrivateMountTest, AnotherFileSystemUnmountedMeanwhileIsFreeAtOnce) {
  if (const std::string missing = BlockDevicesMissing(); !missing.empty()) GTEST_SKIP() << missing;
  ScratchFolder folder;
  Loop ours(folder.Image("ours.img", 32), 0, kLength);
  Loop theirs(folder.Image("theirs.img", 32), 0, kLength);
  ASSERT_FALSE(ours.Path().empty());
  ASSERT_FALSE(theirs.Path().empty());
  for (const Loop* loop : {&ours, &theirs}) {
    ASSERT_EQ(Shell("mkfs.ext4 -q -F " + Quoted(loop->Path())).Exit, 0);
  }
  std::optional<Mounted> theirMount;
  theirMount.emplace(theirs.Path(), folder.Path() + "/theirs");
  ASSERT_TRUE(theirMount->Ok()) << theirMount->Error();
  {
    MountingChild child(ours.Path());
    ASSERT_TRUE(child.Mounted());
    theirMount.reset();
    EXPECT_TRUE(IsFree(theirs.Path())) << "their file system is still held";
    EXPECT_FALSE(IsFree(ours.Path()));
  }
  EXPECT_TRUE(IsFree(ours.Path())) << "the private mount outlived its owner";
}

}  // namespace
}  // namespace hibernest::images
