// Proves that hibernest --check judges a machine from its firmware device, memory and partition
// with the documented exit status and JSON, and that --ensure creates once and then changes
// nothing, byte for byte. How: the built program on sparse images, a made-up sysfs tree
// (--sysfs) and SMBIOS table (--smbios), the images checked by sfdisk and sgdisk.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "disk/tests/DiskImages.h"
#include "platform/tests/SysfsTree.h"
#include "system/tests/SmbiosFixture.h"

namespace hibernest::images {
namespace {

using hibernest::testing::SysfsTree;

// Sfdisk reports sizes in 512-byte sectors, and 2048 of them make one MiB: 307200 sectors divided
// by 2048 give the 150 that Partitions() prints.
constexpr std::uint64_t kSectorsPerMiB = 2048;
// Partition 1 covers sectors 2048 to 309247 (150 MiB are 307200 sectors). On the default image of
// 320 MB about 169 MB stay free behind it, enough for the 64 MB the tests create without touching
// partition 1.
const std::string kPartitionThenFree = "label: dos\nstart=2048, size=150MiB, type=83\n";
// The second partition starts right behind the first: 2048 + 307200 = 309248. The string is built
// from the constant above at start-up, in order of definition, so it has to stay below it.
const std::string kWithHibernation = kPartitionThenFree + "start=309248, size=64MiB, type=84\n";

// Bound gives the machine a firmware device with driver and settings, WithoutDriver the device
// alone, Absent no device at all. The SMBIOS fixture has a Device of its own, so that one is
// written with its full namespace below.
enum class Device { Bound, WithoutDriver, Absent };

// Call MakeMachine before any run: it fills the paths that Program() puts on each command line.
// GoogleTest's names need their leading colons here, because plain "testing" would find
// hibernest::testing first.
class ReadinessEndToEnd : public ::testing::Test {
 protected:
  // A machine of one image of `imageMB` (sparse) laid out by `layout`, `memoryMB` of memory,
  // and the Rapid Start device as `device` says.
  void MakeMachine(const std::string& layout, std::uint16_t memoryMB, Device device,
                   int imageMB = 320) {
    image = folder.Image("disk.img", imageMB);
    // An ASSERT macro compiles only in a function that returns void, so MakeMachine hands its
    // results on in the members.
    ASSERT_TRUE(Sfdisk(image, layout));
    hibernest::testing::Device module;
    // This one module is all the memory the machine has, so memoryMB is the figure the readiness
    // and warning texts are measured against: 16384 shows up there as 16 GB.
    module.Size = hibernest::testing::SizeMb(memoryMB);
    module.FormFactor = hibernest::testing::kSmbiosSodimm;
    smbios = folder.Path() + "/smbios.bin";
    hibernest::testing::SmbiosFixture().Add(module).End().WriteTo(smbios);
    // The bus is made in every case, so Device::Absent means a system with ACPI that lacks the one
    // device, not a tree without ACPI.
    sys.AddAcpiBus();
    if (device != Device::Absent) {
      SysfsTree::AcpiDevice acpi;
      // WithoutDriver skips this block: the device keeps the fixture's defaults and gets neither
      // the driver's name nor the two settings.
      if (device == Device::Bound) {
        acpi.Driver = "intel_rapid_start";
        // The low battery wakes the machine to enter Rapid Start; the timer is off.
        acpi.Attributes = {{"wakeup_events", "2"}, {"wakeup_time", "15"}};
      }
      sys.AddAcpiDevice(acpi);
    }
  }

  // Standard output only: the report; standard error goes to `errors`.
  CommandResult Run(const std::string& arguments) {
    const std::string errorFile = folder.Path() + "/stderr";
    const CommandResult result = Program(arguments, "2>" + Quoted(errorFile));
    // Each Run replaces `errors`, so a test has to look at it before its next Run. Said() leaves
    // it as it was.
    errors = ReadBytes(errorFile);
    return result;
  }
  // Standard error only.
  CommandResult Said(const std::string& arguments) { return Program(arguments, "2>&1 >/dev/null"); }

  // The shell applies `redirections` from left to right. In Said(), "2>&1 >/dev/null" first points
  // standard error at the captured output and then drops standard output; the other way round both
  // would be lost.
  CommandResult Program(const std::string& arguments, const std::string& redirections) {
    // The two environment settings stand before the program's name and so hold for this one
    // command. Disk, memory table and sysfs tree are named on every call, so the answers come from
    // the made-up machine and not from the one running the test.
    return Shell("{ " + folder.ProgramEnvironment() + " HIBERNEST_BACKUP_DIR=" +
                 Quoted(folder.Path() + "/backups") + " " + Quoted(HIBERNEST_PROGRAM) + " --disk " +
                 Quoted(image) + " --smbios " + Quoted(smbios) + " --sysfs " + Quoted(sys.Root()) +
                 " " + arguments + " " + redirections + "; }");
  }

  // "number size-in-MiB type" of every partition, as sfdisk reads them.
  std::vector<std::string> Partitions() {
    std::vector<std::string> seen;
    // A table that sfdisk cannot read leaves the list empty, which then fails the comparison in
    // the calling test.
    if (const auto table = SfdiskJson(image)) {
      for (const auto& p : table->Partitions) {
        // The division rounds down to whole MiB, so a partition a few sectors too large would
        // still read as the expected size.
        seen.push_back(std::to_string(p.Number) + " " + std::to_string(p.Size / kSectorsPerMiB) +
                       " " + p.Type);
      }
    }
    return seen;
  }

  ScratchFolder folder;
  SysfsTree sys;
  std::string image;
  // Program() reads the path anew on each call, so a test can swap the memory table between two
  // runs by changing it.
  std::string smbios;
  std::string errors;  // the last run's standard error
};

// One machine and the verdict expected of it. `name` becomes the end of the test's name, so it
// must be unique and made of letters, digits or underscores.
struct CheckCase {
  const char* name;
  std::string layout;
  std::uint16_t memoryMB;
  Device device;
  // 0 for ready, 1 for not ready; the JSON and the text run must both end with it.
  int exit;
  std::vector<std::string> inJson;  // pieces the JSON report holds
};

// Adds GetParam() to the shared fixture, so the table-driven test and the plain TEST_F tests build
// their machines the same way.
class CheckEndToEnd : public ReadinessEndToEnd, public ::testing::WithParamInterface<CheckCase> {};

// Runs the check twice on one machine, as JSON and as text, and wants the same exit status from
// both. The image is compared only after the second run, so a write by either would show.
TEST_P(CheckEndToEnd, ExitStatusAndJsonAndNothingWritten) {
  const CheckCase& c = GetParam();
  MakeMachine(c.layout, c.memoryMB, c.device);
  const std::string before = ImageContent(image);
  const CommandResult json = Run("--check --json");
  EXPECT_EQ(json.Exit, c.exit) << json.Output;
  // Only pieces are looked for, so a case pins the answers it is about and leaves the rest of the
  // report open.
  for (const std::string& piece : c.inJson) {
    EXPECT_NE(json.Output.find(piece), std::string::npos) << piece << "\n" << json.Output;
  }
  const CommandResult text = Run("--check");
  EXPECT_EQ(text.Exit, c.exit) << text.Output;
  // The line breaks on both sides make the verdict a line of its own, with other text before it.
  EXPECT_NE(text.Output.find(c.exit == 0 ? "\nReady for Rapid Start.\n"
                                         : "\nNot ready for Rapid Start.\n"),
            std::string::npos)
      << text.Output;
  EXPECT_EQ(ImageContent(image), before);
}

// Each case after "Ready" changes one thing about it: the driver, the memory, the device or the
// layout. Together they mark the limits: 64 MB of memory on a 64 MB partition is enough, 128 MB is
// not, and an unbound driver is answered "no" without costing readiness.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckEndToEnd,
    ::testing::Values(
        CheckCase{"Ready",
                  kWithHibernation,
                  64,
                  Device::Bound,
                  0,
                  {"{\"ready\":true,",
                   "\"partition\":{\"diskIndex\":0,\"partNum\":2,\"sizeMB\":64,\"product\":"
                   "\"disk.img\",\"removable\":null,\"external\":null,\"storage\":\"unknown\"}",
                   "\"physicalMemoryMB\":64,",
                   "\"firmwareDevice\":{\"state\":\"present\",\"status\":15,\"driverBound\":true,"
                   "\"driver\":\"intel_rapid_start\","}},
        CheckCase{"ReadyWithoutDriver",
                  kWithHibernation,
                  64,
                  Device::WithoutDriver,
                  0,
                  {"{\"ready\":true,", "{\"name\":\"driver\",\"answer\":\"no\","}},
        CheckCase{"MemoryLargerThanThePartition",
                  kWithHibernation,
                  128,
                  Device::Bound,
                  1,
                  {"{\"ready\":false,", "{\"name\":\"size\",\"answer\":\"no\","}},
        CheckCase{"FirmwareDeviceAbsent",
                  kWithHibernation,
                  64,
                  Device::Absent,
                  1,
                  {"{\"ready\":false,", "{\"name\":\"firmwareDevice\",\"answer\":\"no\","}},
        CheckCase{"NoHibernationPartition",
                  kPartitionThenFree,
                  64,
                  Device::Bound,
                  1,
                  {"{\"ready\":false,", "{\"name\":\"partition\",\"answer\":\"no\",",
                   "\"partition\":null}"}}),
    [](const auto& param) { return std::string(param.param.name); });

// Goes from not ready (exit status 1) to ready (0) through a single --ensure; the later calls must
// leave the image as that first one made it.
TEST_F(ReadinessEndToEnd, EnsureCreatesOnceThenChangesNothing) {
  MakeMachine(kPartitionThenFree, 64, Device::Bound);
  EXPECT_EQ(Run("--check").Exit, 1);

  const CommandResult first = Run("--ensure --size 64 --json");
  EXPECT_EQ(first.Exit, 0) << first.Output;
  // The whole output is compared, so a new field, another order or a warning would fail here. No
  // warning is due: 64 MB equal the memory.
  EXPECT_EQ(
      first.Output,
      "{\"result\":\"created\",\"changed\":true,\"sizeMB\":64,\"diskIndex\":0,"
      "\"partNum\":2,\"partitionMB\":64,\"status\":\"Creating.....Done.\",\"reason\":\"\"}\n");
  // Partition 1 still has its 150 MiB, so the new one came out of the free space.
  EXPECT_EQ(Partitions(), (std::vector<std::string>{"1 150 83", "2 64 84"}));
  EXPECT_EQ(VerifyProblems(image), "");
  // Taken after the creation, as the measure for the three --ensure runs that follow.
  const std::string created = ImageContent(image);

  const CommandResult second = Run("--ensure --size 64 --json");
  EXPECT_EQ(second.Exit, 0) << second.Output;
  // Compared with the first report, "status" is empty too, because no creation was tried.
  EXPECT_EQ(second.Output,
            "{\"result\":\"unchanged\",\"changed\":false,\"sizeMB\":64,\"diskIndex\":0,"
            "\"partNum\":2,\"partitionMB\":64,\"status\":\"\",\"reason\":\"\"}\n");
  EXPECT_EQ(ImageContent(image), created);

  // A smaller size is satisfied too; a larger one would need a delete, which --ensure never does.
  const CommandResult smaller = Run("--ensure --size 32");
  EXPECT_EQ(smaller.Exit, 0) << smaller.Output;
  // The text names the partition found, 64 MB, not the 32 MB asked for.
  EXPECT_EQ(smaller.Output, "Unchanged: Disk 0 holds the hibernation partition 2 of 64 MB\n");
  const CommandResult larger = Run("--ensure --size 100 --json");
  EXPECT_EQ(larger.Exit, 1) << larger.Output;
  EXPECT_NE(larger.Output.find("{\"result\":\"failed\",\"changed\":false,"), std::string::npos)
      << larger.Output;
  EXPECT_EQ(ImageContent(image), created);

  EXPECT_EQ(Run("--check").Exit, 0);
}

TEST_F(ReadinessEndToEnd, EnsureThatCannotCreateFailsAndKeepsTheImage) {
  // One partition without a file system fills the disk: nothing to shrink, no room.
  MakeMachine("label: dos\nstart=2048, type=83\n", 64, Device::Bound);
  // The layout gives no size, so sfdisk stretches the partition to the end of the disk.
  const std::string before = ImageContent(image);
  const CommandResult run = Run("--ensure --size 64 --json");
  EXPECT_EQ(run.Exit, 1) << run.Output;
  // With no partition to name, the disk index is -1 and the partition's fields are null, while
  // sizeMB still tells what was asked for.
  EXPECT_NE(run.Output.find("{\"result\":\"failed\",\"changed\":false,\"sizeMB\":64,"
                            "\"diskIndex\":-1,\"partNum\":null,\"partitionMB\":null,"
                            "\"status\":\"Creating.....Failed.\","),
            std::string::npos)
      << run.Output;
  EXPECT_EQ(ImageContent(image), before);
}

TEST_F(ReadinessEndToEnd, EnsureWarnsWhenThePartitionIsBelowTheMemoryAndStillSucceeds) {
  // 16 GiB of memory and no --size: the window's 8 GB, which cannot hold it.
  MakeMachine(kPartitionThenFree, 16384, Device::Bound, 9 * 1024);
  // Both forms of the report share this text: JSON carries it in a "warning" field, the plain form
  // on standard error behind "hibernest: warning: ". 16384 MB / 1024 = 16 GB.
  const std::string warning =
      "8 GB is below the 16 GB of memory; Rapid Start needs at least the memory (--size 16384)";
  // The 9216 MB image has about 9065 MB free behind partition 1, so 8192 MB fit; the file is
  // sparse and takes little real space.
  const CommandResult json = Run("--ensure --json");
  EXPECT_EQ(json.Exit, 0) << json.Output << errors;
  EXPECT_EQ(json.Output,
            "{\"result\":\"created\",\"changed\":true,\"sizeMB\":8192,\"diskIndex\":0,"
            "\"partNum\":2,\"partitionMB\":8192,\"status\":\"Creating.....Done.\",\"reason\":\"\","
            "\"warning\":\"" +
                warning + "\"}\n");
  EXPECT_EQ(Partitions(), (std::vector<std::string>{"1 150 83", "2 8192 84"}));

  // The partition it keeps is the one too small now; the text goes to standard error.
  const CommandResult text = Run("--ensure");
  EXPECT_EQ(text.Exit, 0) << text.Output;
  EXPECT_EQ(text.Output, "Unchanged: Disk 0 holds the hibernation partition 2 of 8192 MB\n");
  EXPECT_NE(errors.find("hibernest: warning: " + warning + "\n"), std::string::npos) << errors;
}

TEST_F(ReadinessEndToEnd, CreateWarnsOfASizeBelowTheMemoryAndARefusedOneOfNone) {
  // 5120 MB less the first 151 leave 4969 MB, room for the 4096 MB asked for below.
  MakeMachine(kPartitionThenFree, 16384, Device::Bound, 5 * 1024);
  const CommandResult small = Run("--create --size 4096");
  EXPECT_EQ(small.Exit, 0) << small.Output << errors;
  EXPECT_NE(small.Output.find("Creating.....Done.\n"), std::string::npos) << small.Output;
  EXPECT_NE(errors.find("hibernest: warning: 4 GB is below the 16 GB of memory; Rapid Start "
                        "needs at least the memory (--size 16384)\n"),
            std::string::npos)
      << errors;
  // Refused, it uses no size and warns of none.
  const CommandResult again = Run("--create --size 4096 --json");
  // Unlike --ensure, a repeated --create does not accept the partition that is already there: it
  // ends with 1.
  EXPECT_EQ(again.Exit, 1) << again.Output;
  EXPECT_EQ(again.Output.find("warning"), std::string::npos) << again.Output;
}

TEST_F(ReadinessEndToEnd, RapidStartSettingsAreSetOnceReportedAndRefusedOutOfRange) {
  MakeMachine(kWithHibernation, 64, Device::Bound);
  const std::string image0 = ImageContent(image);
  // Numbers out of range, a hexadecimal one, an option without its value, a word other than on or
  // off, and settings joined to --check or --create. All are usage errors with exit status 2,
  // apart from the 1 of an action that failed.
  for (const char* bad :
       {"--rapid-start-timer 0", "--rapid-start-timer 10081", "--rapid-start-timer 0x1e",
        "--rapid-start-timer", "--rapid-start-low-battery maybe", "--check --rapid-start-timer 30",
        "--create --rapid-start-low-battery on"}) {
    const CommandResult usage = Said(bad);
    EXPECT_EQ(usage.Exit, 2) << bad;
    EXPECT_TRUE(usage.Output.starts_with("hibernest: --")) << usage.Output;
  }
  // The two lines are wakeup_events and wakeup_time, still as MakeMachine wrote them: no refused
  // call got as far as the files.
  EXPECT_EQ(sys.RapidStartFiles(), "2\n15\n");

  const CommandResult set = Run("--rapid-start-timer 30 --rapid-start-low-battery off --json");
  EXPECT_EQ(set.Exit, 0) << set.Output;
  EXPECT_EQ(set.Output,
            "{\"result\":\"set\",\"changed\":true,\"timer\":true,\"timerMinutes\":30,"
            "\"lowBattery\":false,\"reason\":\"\"}\n");
  // wakeup_events adds up 1 for the timer and 2 for the low battery. Timer on and battery off turn
  // the 2 into 1; with both on, as at the end of the test, it is 3.
  EXPECT_EQ(sys.RapidStartFiles(), "1\n30\n");
  EXPECT_EQ(Said("--rapid-start-timer 30").Output, "") << "nothing on standard error";
  EXPECT_EQ(Run("--rapid-start-timer 30").Output,
            "Unchanged: timer on (30 minutes), low battery off\n");

  const CommandResult check = Run("--check --json");
  EXPECT_NE(check.Output.find("\"rapidStartSettings\":{\"readable\":true,\"timer\":true,"
                              "\"timerMinutes\":30,\"lowBattery\":false,\"reason\":\"\"}"),
            std::string::npos)
      << check.Output;
  EXPECT_NE(Run("--check").Output.find("[yes]     Rapid Start wake-up settings (for information): "
                                       "timer on (30 minutes), low battery off\n"),
            std::string::npos);

  // With --ensure: the partition and the settings in one report, "changed" for both.
  const CommandResult ensure = Run("--ensure --size 64 --rapid-start-low-battery on --json");
  // Only the low battery is given, so the timer has to keep the 30 minutes set before.
  EXPECT_EQ(ensure.Exit, 0) << ensure.Output;
  // "result" speaks of the partition alone, while "changed" is true as soon as either the
  // partition or the settings changed.
  EXPECT_TRUE(ensure.Output.starts_with("{\"result\":\"unchanged\",\"changed\":true,"))
      << ensure.Output;
  EXPECT_TRUE(ensure.Output.ends_with(
      ",\"rapidStartSettings\":{\"result\":\"set\",\"changed\":true,\"timer\":true,"
      "\"timerMinutes\":30,\"lowBattery\":true,\"reason\":\"\"}}\n"))
      << ensure.Output;
  const CommandResult again = Run("--ensure --size 64 --rapid-start-low-battery on");
  EXPECT_EQ(again.Exit, 0) << again.Output;
  EXPECT_EQ(again.Output,
            "Unchanged: Disk 0 holds the hibernation partition 2 of 64 MB\n"
            "Unchanged: timer on (30 minutes), low battery on\n");
  EXPECT_EQ(sys.RapidStartFiles(), "3\n30\n");
  // Image content from the start of the test: setting the wake-ups, and an --ensure that finds its
  // partition, write nothing to the disk.
  EXPECT_EQ(ImageContent(image), image0);
}

TEST_F(ReadinessEndToEnd, WithoutTheDriverTheSettingsSayWhatToDoAndNothingIsWritten) {
  // The device is there but has no settings files, since MakeMachine adds them only with a driver.
  // The message must therefore name the driver as the cause, not the device.
  MakeMachine(kWithHibernation, 64, Device::WithoutDriver);
  const CommandResult run = Said("--rapid-start-timer 30");
  EXPECT_EQ(run.Exit, 1);
  EXPECT_EQ(run.Output,
            "hibernest: the system's Rapid Start driver is not bound to the firmware's device: "
            "load it with modprobe intel-rst\n");
}

// What the memory query reads belongs to the log: standard error stays empty where the memory
// is known, and where it is not, says so once, only where the size is chosen from it.
TEST_F(ReadinessEndToEnd, StandardErrorSaysOnlyWhatMatters) {
  MakeMachine(kWithHibernation, 64, Device::Bound);
  for (const char* action : {"--list", "--check", "--ensure"}) {
    EXPECT_EQ(Said(action).Output, "") << action;
  }
  // /DEBUG brings the log to standard error, which shows that the memory query did run and was
  // merely kept quiet in the calls above.
  const CommandResult logged = Said("--list /DEBUG");
  EXPECT_NE(logged.Output.find("Read the SMBIOS table ("), std::string::npos) << logged.Output;
  EXPECT_NE(logged.Output.find("BankLabel="), std::string::npos) << logged.Output;

  // From here on the table's path leads to no file, so the memory is unknown while disk and
  // firmware device stay the same.
  smbios = folder.Path() + "/missing.bin";
  EXPECT_EQ(Said("--list").Output, "");
  const std::string fallback =
      "hibernest: the installed memory is unknown (Failed to read the SMBIOS table " + smbios +
      ": No such file or directory): the size falls back to 2048 MB; --size MB chooses another\n";
  EXPECT_EQ(Said("--ensure --size 32").Output, "") << "a size given needs no memory";
  // Equality with the whole of standard error, not a search, proves that the line comes once and
  // alone.
  EXPECT_EQ(Said("--ensure").Output, fallback);
  // --check gives the same cause in its report on standard output, as an "unknown" answer.
  EXPECT_NE(Run("--check").Output.find("unknown: the installed memory cannot be read (Failed to "
                                       "read the SMBIOS table " +
                                       smbios + ": No such file or directory)"),
            std::string::npos);
}

}  // namespace
}  // namespace hibernest::images
