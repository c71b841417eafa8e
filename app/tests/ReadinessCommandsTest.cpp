// --check judges the hibernation partition's own disk (its attachment and kind come from that
// drive's path, not another's) with the installed memory the window read, and --ensure leaves
// an existing partition of the size alone. Proved on the window's model over fake ports.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "app/ReadinessCommands.h"
#include "app/tests/WindowFixture.h"

namespace hibernest::testing {
namespace {

class ReadinessCommandsTest : public WindowFixture {
 protected:
  // Disk 0 without, disk 1 with an 8 GB hibernation partition; 8 GiB of memory.
  void SetUp() override {
    InstallMemory(8192);
    AddDisk(0);
    AddDisk(1).AddPartition(100 * 1024 + 1, 8192, 0x84);
    fakes.readiness.Device.State = FirmwareDevice::Presence::Present;
    fakes.readiness.Device.Status = 15;
    // Comes last, so that the window opens on the memory, disks and device set up above.
    Open();
  }
};

TEST_F(ReadinessCommandsTest, CheckJudgesThePartitionsOwnDisk) {
  // The two disks get opposite facts. A check that looked at disk 0 by mistake would find a fixed
  // solid-state disk and miss the no expected below.
  fakes.readiness.Attachments[fakes.disks.DrivePath(0)] = {false, false};
  fakes.driveKinds.Kinds[fakes.disks.DrivePath(0)] = StorageKind::SolidState;
  fakes.readiness.Attachments[fakes.disks.DrivePath(1)] = {true, false};
  fakes.driveKinds.Kinds[fakes.disks.DrivePath(1)] = StorageKind::Rotating;
  std::ostringstream out;
  // true asks for JSON. The status is 1 because the removable disk fails a required item.
  EXPECT_EQ(RunReadinessCheck(*form, fakes.platform, true, out), 1);
  EXPECT_NE(out.str().find("\"partition\":{\"diskIndex\":1,\"partNum\":2,\"sizeMB\":8192,"
                           "\"product\":\"DISK1\",\"removable\":true,\"external\":false,"
                           "\"storage\":\"rotating\"}"),
            std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("{\"name\":\"fixedDisk\",\"answer\":\"no\","), std::string::npos);
  EXPECT_NE(out.str().find("\"physicalMemoryMB\":8192,"), std::string::npos);

  // Only the attachment changes. The disk is still a rotating one, and the status 0 shows that
  // this does not hold the machine back.
  fakes.readiness.Attachments[fakes.disks.DrivePath(1)] = {false, false};
  std::ostringstream ready;
  EXPECT_EQ(RunReadinessCheck(*form, fakes.platform, false, ready), 0) << ready.str();
}

TEST_F(ReadinessCommandsTest, EnsureLeavesAPartitionOfTheSizeAlone) {
  bool created = false;
  // Notes that it was called and claims success, so an unwanted creation shows in the flag and not
  // only in the output.
  const auto create = [&created]() -> std::optional<bool> {
    created = true;
    return true;
  };
  std::ostringstream out, err;
  // Without --size: the preselected 8 GB, which the existing partition holds.
  EXPECT_EQ(RunEnsure(*form, std::nullopt, false, std::nullopt, create, out, err), 0);
  EXPECT_EQ(out.str(), "Unchanged: Disk 1 holds the hibernation partition 2 of 8192 MB\n");
  EXPECT_EQ(err.str(), "") << "8 GB holds the 8 GiB of memory";
  EXPECT_FALSE(created);
  std::ostringstream larger;
  // One MB more than the partition holds is enough to make it too small. The command then reports
  // a failure with nothing changed, and must not call create.
  EXPECT_EQ(RunEnsure(*form, 8193, true, std::nullopt, create, larger, err), 1);
  EXPECT_NE(larger.str().find("{\"result\":\"failed\",\"changed\":false,\"sizeMB\":8193,"),
            std::string::npos)
      << larger.str();
  EXPECT_FALSE(created);
}

TEST_F(ReadinessCommandsTest, EnsureWarnsOfAKeptPartitionBelowTheMemoryWithTheSameExitStatus) {
  // Set on the open window, so the memory doubles while the partition keeps its 8192 MB and still
  // meets the preselected size.
  form->PhysicalMemorySize = 16384;
  const auto create = []() -> std::optional<bool> { return true; };
  const std::string warning =
      "8 GB is below the 16 GB of memory; Rapid Start needs at least the memory (--size 16384)";
  std::ostringstream text, err;
  // The warning does not change the outcome: the partition is kept and the status stays 0.
  EXPECT_EQ(RunEnsure(*form, std::nullopt, false, std::nullopt, create, text, err), 0);
  EXPECT_EQ(text.str(), "Unchanged: Disk 1 holds the hibernation partition 2 of 8192 MB\n");
  // In text mode the warning goes to the error stream, so the normal output holds the result line
  // and nothing else.
  EXPECT_EQ(err.str(), "hibernest: warning: " + warning + "\n");
  std::ostringstream json, quiet;
  EXPECT_EQ(RunEnsure(*form, std::nullopt, true, std::nullopt, create, json, quiet), 0);
  EXPECT_NE(json.str().find(",\"reason\":\"\",\"warning\":\"" + warning + "\"}\n"),
            std::string::npos)
      << json.str();
  EXPECT_EQ(quiet.str(), "") << "with --json the object carries it";
}

}  // namespace
}  // namespace hibernest::testing
