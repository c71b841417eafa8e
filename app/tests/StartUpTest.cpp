// The window's construction and first showing run the documented steps in the
// documented order, and its destruction releases the shared objects. Proved
// with fake memory tables, system versions and disks, reading the kept log.
#include <gtest/gtest.h>

#include <sstream>

#include "app/CommandLineMode.h"
#include "app/tests/WindowFixture.h"

namespace hibernest::testing {
namespace {

// Sets up fake systems, memory, disks and answers, runs the real window or command line over them,
// and checks the outcome through the form's fields, the streams and the kept log. The fakes are
// filled before Construct or Open, because the platform code, the memory size and the disk list
// are read from them there. Where order matters, log lines are compared by position; elsewhere it
// is enough that a line is there, or how often it is. Two tables of cases cover the platform codes
// and the answers to the question about rights.
class StartUpTest : public WindowFixture {};

// Build and ProductInfo are the same in every record, so rows of the table can differ only in
// version, Wow64, architecture and product type.
VersionRecord Windows(std::uint32_t major, std::uint32_t minor, bool wow64,
                      std::uint16_t architecture, std::uint8_t productType = ProductWorkstation) {
  VersionRecord record;
  record.VersionKnown = true;
  record.Platform = VersionPlatformNt;
  record.Major = major;
  record.Minor = minor;
  record.Build = 1000;
  record.Wow64 = wow64;
  record.ProcessorArchitecture = architecture;
  record.ProductType = productType;
  record.ProductInfo = 1;
  return record;
}

// Major, Minor and the architecture keep their defaults. PrettyName holds the text that the log
// order test looks for between the memory line and the first disk.
VersionRecord Linux() {
  VersionRecord record;
  record.VersionKnown = true;
  record.Platform = VersionPlatformLinux;
  record.PrettyName = "Debian GNU/Linux 12 (bookworm)";
  record.KernelRelease = "6.1.0-18-amd64";
  record.Bits = 64;
  return record;
}

struct FlagCase {
  // Becomes the last part of the test's name, so it has to be unique in the table and made of
  // letters and digits only, as GoogleTest demands.
  const char* name;
  VersionRecord record;
  std::int32_t code;
  bool olderWay;  // PartIdUseIo, and not DiskPartResize
};

class FlagTable : public StartUpTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(FlagTable, PlatformCodeChoosesTheWayOfWorking) {
  fakes.system.Record = GetParam().record;
  Construct();
  // Asserted before the flags: with a wrong code, the two checks below would only repeat the same
  // failure.
  ASSERT_EQ(form->PlatformCode, GetParam().code);
  EXPECT_EQ(form->PartIdUseIo, GetParam().olderWay);
  // The two flags are opposites in every row, so one column serves both. For version 5.2 on AMD64
  // olderWay is true: PartIdUseIo must be true and DiskPartResize false.
  EXPECT_EQ(form->DiskPartResize, !GetParam().olderWay);
}

// The 5.x rows take the older way and the 6.x rows the newer one. Linux gets PlatformUnknown and
// still belongs with the newer way, so a choice that grants it only to the known NT 6 codes fails
// on that row.
INSTANTIATE_TEST_SUITE_P(
    Systems, FlagTable,
    ::testing::Values(
        FlagCase{"Xp", Windows(5, 1, false, ProcessorIntel), PlatformNt, true},
        FlagCase{"Nt52Ia64", Windows(5, 2, true, ProcessorIa64, ProductServer), PlatformNt52Ia64,
                 true},
        FlagCase{"Nt52X64", Windows(5, 2, true, ProcessorAmd64), PlatformNt52X64, true},
        FlagCase{"Seven", Windows(6, 1, false, ProcessorIntel), PlatformNt6, false},
        FlagCase{"Nt6Ia64", Windows(6, 0, true, ProcessorIa64, ProductServer), PlatformNt6Ia64,
                 false},
        FlagCase{"Nt6X64", Windows(6, 1, true, ProcessorAmd64), PlatformNt6X64, false},
        FlagCase{"Linux", Linux(), PlatformUnknown, false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(StartUpTest, LogRunsFromMemoryToTheFirstPicture) {
  fakes.system.Record = Linux();
  InstallMemory(8192);
  AddDisk(0);
  Construct();

  // Construction: paths, memory, the system's name, the inventory, the search.
  const std::vector<std::string> constructed = Log();
  // Guards the fixed positions read below, from the front and from the back; on a shorter log they
  // would reach outside the vector.
  ASSERT_GE(constructed.size(), 6u);
  // rfind with position 0 tests for a prefix. The path behind the equals sign is left open.
  EXPECT_EQ(constructed[0].rfind("ExePath=", 0), 0u);
  EXPECT_EQ(constructed[1].rfind("TempDir=", 0), 0u);
  const auto memory = std::find(constructed.begin(), constructed.end(), "PhysicalMemorySize=8192");
  const auto inventory = std::find(constructed.begin(), constructed.end(), "DiskIndex=0");
  // Both iterators bound the search that follows, so the test has to stop here if either line is
  // missing.
  ASSERT_NE(memory, constructed.end());
  ASSERT_NE(inventory, constructed.end());
  // The search runs from the memory line up to the inventory line. A name logged outside that
  // stretch is not found, and the result is then the end of the range, inventory, not
  // constructed.end().
  const auto name = std::find_if(memory, inventory, [](const std::string& line) {
    return line.find("Debian GNU/Linux 12") != std::string::npos;
  });
  EXPECT_NE(name, inventory) << "the system's name comes between memory and inventory";
  // The disk was added without partitions, so the search that closes the construction finds
  // nothing and leaves -1 for both the disk and the partition.
  EXPECT_EQ(*(constructed.end() - 2), "RapidStartDiskIndex=-1");
  EXPECT_EQ(constructed.back(), "RapidStartPartIndex=-1");
  EXPECT_EQ(LogLines("DiskPanelCtrl").size(), 0u) << "nothing is drawn before the window shows";
  // The size is not chosen before the window shows.
  EXPECT_EQ(form->PartSizeComboBox.ItemIndex, -1);

  form->FormShow();
  // The number of lines logged by construction marks where the showing begins, so the first line
  // returned here is the first one FormShow wrote.
  const auto shown = LogSince(constructed.size());
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), "DiskPanelCtrl");
  EXPECT_EQ(SelectedSize(), "8 GB");
  EXPECT_EQ(RaisedSlot(), 0);
}

TEST_F(StartUpTest, LogSaysWhenTheFirmwareDeviceIsMissingAndTheSizeIsBelowMemory) {
  InstallMemory(16384);  // more than the largest size offered
  AddDisk(0);
  fakes.readiness.Device.State = FirmwareDevice::Presence::Absent;
  Open();
  EXPECT_EQ(LogLines("RapidStartDevice="), std::vector<std::string>{"RapidStartDevice=not found"});
  EXPECT_TRUE(LogLines("RapidStartWakeup=").empty()) << "settings that cannot be read";
  EXPECT_EQ(LogLines("Enable Intel Rapid Start Technology in the firmware setup").size(), 1u);
  // With 16384 MB installed no offered size is large enough, and the choice stops at the largest:
  // 8 GB, logged as 8192 MB.
  EXPECT_EQ(SelectedSize(), "8 GB");
  EXPECT_EQ(LogLines("PartSizeInMB=8192 is below PhysicalMemorySize=16384").size(), 1u);
  // The size the user picks says so again when Create takes it.
  form->PartSizeComboBox.ItemIndex = 0;
  form->CreateButtonClick();
  EXPECT_EQ(LogLines("PartSizeInMB=2048 is below PhysicalMemorySize=16384").size(), 1u);
}

TEST_F(StartUpTest, LogNamesThePresentDeviceAndNoteNoSizeThatFits) {
  InstallMemory(8192);
  AddDisk(0);
  fakes.readiness.Device.State = FirmwareDevice::Presence::Present;
  fakes.readiness.Device.Status = 15;
  // Both wake bits are set and the timer stands at 30 minutes, so the log line has to name both
  // sources and give the minutes.
  fakes.wakeup.State = {WakeupValues{kWakeOnTimer | kWakeOnLowBattery, 30}, {}, {}};
  Open();
  EXPECT_EQ(LogLines("RapidStartDevice="),
            std::vector<std::string>{"RapidStartDevice=present, status 15"});
  EXPECT_EQ(LogLines("RapidStartWakeup="),
            std::vector<std::string>{"RapidStartWakeup=timer on (30 minutes), low battery on"});
  EXPECT_EQ(LogLines("Enable Intel").size(), 0u);
  // Memory of 8192 MB and the chosen 8 GB are equal. Equal is not below, so no shortfall is
  // logged.
  EXPECT_EQ(LogLines("PartSizeInMB=").size(), 0u);
}

TEST_F(StartUpTest, FailedMemoryQueryPreselectsTheSmallestSize) {
  fakes.firmware.Failure = "no table";
  AddDisk(0);
  Open();
  // Zero stands for unknown memory, and the size choice then starts from the smallest entry
  // instead of looking for a fit.
  EXPECT_EQ(form->PhysicalMemorySize, 0u);
  EXPECT_EQ(SelectedSize(), "2 GB");
  EXPECT_EQ(LogLines("The installed memory is unknown"),
            std::vector<std::string>{
                "The installed memory is unknown (no table): the size falls back to the smallest"});
}

// On the command line the memory query's lines are the log's: standard error says an unknown
// memory once, where the size is chosen from it, and nothing else.
TEST_F(StartUpTest, CommandLineSaysAnUnknownMemoryOnlyWhereTheSizeIsChosen) {
  fakes.firmware.Failure = "Failed to read the SMBIOS table /sys/firmware/dmi/tables/DMI";
  fakes.firmware.FailureCode = 2;
  AddDisk(0).AddPartition(100 * 1024 + 1, 2048, 0x84);
  // Makes one complete command line run with streams of its own and returns what went to standard
  // error. Standard output is dropped, and the log carries on from run to run.
  const auto errorOf = [this](CommandLineRequest::Action action) {
    CommandLineRequest request;
    request.What = action;
    std::ostringstream out, err;
    RunCommandLine(fakes.platform, *fakes.dispatcher, request, {}, out, err);
    return err.str();
  };
  EXPECT_EQ(errorOf(CommandLineRequest::Action::List), "");
  EXPECT_EQ(errorOf(CommandLineRequest::Action::Check), "");
  EXPECT_EQ(errorOf(CommandLineRequest::Action::Ensure),
            "hibernest: the installed memory is unknown (Failed to read the SMBIOS table "
            "/sys/firmware/dmi/tables/DMI): the size falls back to 2048 MB; --size MB chooses "
            "another\n");
  // The log keeps the failure with its code.
  EXPECT_EQ(LogLines("Failed to read the SMBIOS table").size(), 3u);
}

TEST_F(StartUpTest, FormDestroyReleasesTheSharedObjectsButNotTheLog) {
  AddDisk(0);
  Open();
  form->FormDestroy();
  EXPECT_FALSE(TDisk::HasInstance());
  EXPECT_TRUE(TDebugConsole::HasInstance());
  // A fresh instance identifies the system anew.
  const int reads = fakes.system.Reads;
  TOsVersion::GetInstance(fakes.system);
  EXPECT_EQ(fakes.system.Reads, reads + 1);
}

// Where an administrator refused the rights, the window never claims the machine
// has no disk, and asking again reads the disks as the start does.
struct RightsCase {
  const char* Name;
  std::vector<PromptAnswer> Answers;
  bool GrantOnAskAgain;
  // Counts requests for the rights, not questions: answering Yes and then No makes two questions
  // but one request.
  int AskedAgain;
  bool DisksShown;
};

class RefusedRightsTest : public StartUpTest, public ::testing::WithParamInterface<RightsCase> {};

TEST_P(RefusedRightsTest, TheStatusLineAsksForRightsUntilTheyCome) {
  const RightsCase& row = GetParam();
  fakes.access.Refused = "the administrator's authentication was refused or cancelled";
  InstallMemory(8192);
  // No disk exists yet at this point, so the caption has to come from the refusal and not from an
  // empty disk list.
  Open();
  EXPECT_EQ(form->StatusLabel.Caption, "Administrator rights are needed for the disks");
  EXPECT_FALSE(form->CreateButton.Enabled);
  EXPECT_FALSE(form->DeleteButton.Enabled);
  EXPECT_EQ(LogLines("DiskAccess=").size(), 1u);

  // The disks that the helper would show once it runs.
  AddDisk(0);
  fakes.access.GrantOnAskAgain = row.GrantOnAskAgain;
  fakes.prompt.Answers.assign(row.Answers.begin(), row.Answers.end());
  form->AskForDiskRights();
  EXPECT_EQ(fakes.access.AskedAgain, row.AskedAgain);
  // One question is expected for each scripted answer, which also shows that asking ends with the
  // last one. A row without answers would expect a single question.
  EXPECT_EQ(fakes.prompt.Questions.size(), row.Answers.size() + (row.Answers.empty() ? 1 : 0));
  for (const auto& [title, text] : fakes.prompt.Questions) {
    EXPECT_EQ(text,
              "Administrator rights are needed to see and change the disks. Ask for them again?");
  }
  if (row.DisksShown) {
    EXPECT_TRUE(form->AccessRefusal.empty());
    EXPECT_EQ(form->DiskCount, 1);
    EXPECT_EQ(form->StatusLabel.Caption, "Disk 0: DISK0");
    EXPECT_TRUE(form->CreateButton.Enabled);
    EXPECT_EQ(SelectedSize(), "8 GB");
  } else {
    // The reason is kept after a No as well as after a second refusal, so the window goes on
    // knowing why it shows no disks.
    EXPECT_FALSE(form->AccessRefusal.empty());
    EXPECT_EQ(form->DiskCount, 0);
    EXPECT_FALSE(form->CreateButton.Enabled);
  }
}

// In the last row Yes leads to one request, which is refused; the question then returns and No
// ends it. That gives two questions, AskedAgain 1 and no disks.
INSTANTIATE_TEST_SUITE_P(
    Answers, RefusedRightsTest,
    ::testing::Values(
        RightsCase{"No", {PromptAnswer::No}, false, 0, false},
        RightsCase{"YesAndGranted", {PromptAnswer::Yes}, true, 1, true},
        RightsCase{
            "YesRefusedAgainThenNo", {PromptAnswer::Yes, PromptAnswer::No}, false, 1, false}),
    [](const auto& test) { return std::string(test.param.Name); });

TEST_F(StartUpTest, CommandLineWithoutRightsSaysSoAndDoesNothing) {
  fakes.access.Refused = "the administrator's authentication was refused or cancelled";
  for (const auto action : {CommandLineRequest::Action::List, CommandLineRequest::Action::Create,
                            CommandLineRequest::Action::Delete}) {
    CommandLineRequest request;
    request.What = action;
    // List asks for JSON to show that a refusal leaves standard output empty even then and goes to
    // standard error as plain text.
    request.Json = action == CommandLineRequest::Action::List;
    std::ostringstream out, err;
    EXPECT_EQ(RunCommandLine(fakes.platform, *fakes.dispatcher, request, {}, out, err), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(),
              "hibernest: administrator rights are needed to see and change the disks (the "
              "administrator's authentication was refused or cancelled)\n");
    // The runs share one set of fakes. Clearing this keeps what one action left behind from
    // affecting the next.
    fakes.instances.Held.clear();
  }
  // The refusal ends the run before any work on the disks: no script is written and no child
  // process started, even for Create and Delete.
  EXPECT_EQ(fakes.scripts.WriteCount, 0);
  EXPECT_TRUE(fakes.children->Started().empty());
}

}  // namespace
}  // namespace hibernest::testing
