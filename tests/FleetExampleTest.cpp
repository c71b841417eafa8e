// Proves that the Ansible tasks of docs/ansible.md work as the document says: run twice on an
// image and a made-up sysfs tree they change once, a changed Rapid Start setting alone changes
// again, and on a read-only disk the task fails with the reason. How: the tasks are taken out of
// the document as they stand and run by ansible-playbook against localhost.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "disk/tests/DiskImages.h"
#include "platform/tests/SysfsTree.h"
#include "system/tests/SmbiosFixture.h"
#include "tests/BlockDevices.h"

namespace hibernest::images {
namespace {

// The first YAML block of the document: the tasks it shows.
std::string DocumentedTasks() {
  std::ifstream doc(HIBERNEST_SOURCE_DIR "/docs/ansible.md");
  std::string tasks, line;
  bool inside = false;
  while (std::getline(doc, line)) {
    if (inside && line == "```") return tasks;
    if (inside) tasks += line + "\n";
    inside = inside || line == "```yaml";
  }
  return "";
}

class FleetExampleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HasTool("ansible-playbook")) GTEST_SKIP() << "needs ansible-playbook (Debian's ansible)";
    const std::string tasks = DocumentedTasks();
    ASSERT_NE(tasks, "") << "docs/ansible.md shows no YAML block";
    std::ofstream(folder.Path() + "/tasks.yml") << tasks;
    std::ofstream(folder.Path() + "/playbook.yml") << "- hosts: localhost\n"
                                                      "  connection: local\n"
                                                      "  gather_facts: false\n"
                                                      "  tasks:\n"
                                                      "    - ansible.builtin.import_tasks: "
                                                      "tasks.yml\n";
    // 2 GiB of memory: the size Hibernest chooses is 2 GB.
    hibernest::testing::Device module;
    module.Size = hibernest::testing::SizeMb(2048);
    smbios = folder.Path() + "/smbios.bin";
    hibernest::testing::SmbiosFixture().Add(module).End().WriteTo(smbios);
    // The Rapid Start device with its driver: the low battery wakes the machine, no timer.
    hibernest::testing::SysfsTree::AcpiDevice device;
    device.Driver = "intel_rapid_start";
    device.Attributes = {{"wakeup_events", "2"}, {"wakeup_time", "15"}};
    sys.AddAcpiBus().AddAcpiDevice(device);
  }

  // ansible-playbook on the documented tasks with Hibernest given `drive` and the made-up sysfs
  // tree, and the further variables `settings` (JSON members); never a restart, and no
  // privilege change (the tests run as whoever runs them). Hibernest is the one built here.
  CommandResult Playbook(const std::string& drive, const std::string& settings = "") {
    const std::string bin =
        std::string(HIBERNEST_PROGRAM).substr(0, std::string(HIBERNEST_PROGRAM).find_last_of('/'));
    const std::string drives = "--disk " + drive + " --smbios " + smbios + " --sysfs " + sys.Root();
    return Shell("cd " + Quoted(folder.Path()) + " && PATH=" + Quoted(bin) + ":$PATH " +
                 folder.ProgramEnvironment() +
                 " HIBERNEST_BACKUP_DIR=" + Quoted(folder.Path() + "/backups") +
                 " ANSIBLE_NOCOLOR=1 ANSIBLE_LOCAL_TEMP=" + Quoted(folder.Path() + "/ansible") +
                 " ANSIBLE_REMOTE_TEMP=" + Quoted(folder.Path() + "/ansible") +
                 " ansible-playbook -i localhost, playbook.yml -e ansible_become=false -e " +
                 Quoted("{\"hibernest_restart\": false, \"hibernest_drives\": \"" + drives + "\"" +
                        settings + "}") +
                 " 2>&1");
  }

  ScratchFolder folder;
  std::string smbios;
  hibernest::testing::SysfsTree sys;
};

TEST_F(FleetExampleTest, TheFirstRunChangesTheSecondNothing) {
  const std::string image = folder.Image("disk.img", 3072);
  ASSERT_TRUE(Sfdisk(image, "label: gpt\nstart=1MiB, size=512MiB\n"));

  // YAML's own true and false, as an unquoted `on` and `off` arrive.
  const std::string settings =
      ", \"hibernest_rapid_start_timer\": 30, \"hibernest_rapid_start_low_battery\": false";
  const CommandResult first = Playbook(image, settings);
  EXPECT_EQ(first.Exit, 0) << first.Output;
  EXPECT_NE(first.Output.find("changed=1 "), std::string::npos) << first.Output;
  EXPECT_NE(first.Output.find("skipping: [localhost]"), std::string::npos) << "no restart";
  const auto table = SfdiskJson(image);
  ASSERT_TRUE(table);
  ASSERT_EQ(table->Partitions.size(), 2u);
  EXPECT_EQ(table->Partitions[1].Size, 2048u * 2048u);  // 2048 MiB in sectors
  EXPECT_EQ(VerifyProblems(image), "");

  EXPECT_EQ(sys.RapidStartFiles(), "1\n30\n");

  const std::string after = ImageContent(image);
  const CommandResult second = Playbook(image, settings);
  EXPECT_EQ(second.Exit, 0) << second.Output;
  EXPECT_NE(second.Output.find("changed=0 "), std::string::npos) << second.Output;
  EXPECT_EQ(ImageContent(image), after);
  EXPECT_EQ(sys.RapidStartFiles(), "1\n30\n");

  // The timer alone turned off: the settings change, the partition does not.
  const CommandResult third = Playbook(image, ", \"hibernest_rapid_start_timer\": \"off\"");
  EXPECT_EQ(third.Exit, 0) << third.Output;
  EXPECT_NE(third.Output.find("changed=1 "), std::string::npos) << third.Output;
  EXPECT_EQ(sys.RapidStartFiles(), "0\n30\n");
  EXPECT_EQ(ImageContent(image), after);
}

TEST_F(FleetExampleTest, ACreateOnAReadOnlyDiskFailsTheTaskWithTheReason) {
  if (const std::string missing = BlockDevicesMissing(); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const std::string image = folder.Image("read-only.img", 3072);
  ASSERT_TRUE(Sfdisk(image, "label: gpt\nstart=1MiB, size=512MiB\n"));
  const std::string before = ImageContent(image);
  {
    KernelDisk disk(image, true);
    ASSERT_EQ(disk.Error(), "");
    const CommandResult run = Playbook(disk.Path());
    EXPECT_NE(run.Exit, 0) << run.Output;
    EXPECT_NE(run.Output.find("failed=1 "), std::string::npos) << run.Output;
    EXPECT_NE(run.Output.find("Disk 0 (" + disk.Path() + ") is read-only"), std::string::npos)
        << run.Output;
  }
  EXPECT_EQ(ImageContent(image), before);
}

}  // namespace
}  // namespace hibernest::images
