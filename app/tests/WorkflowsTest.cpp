// Proves the create and delete workflows, row by row, and the scripts and direct edits of their
// steps. How: a main window on fake disks whose scripts go to a fake interpreter that edits those
// disks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "app/CommandLineMode.h"
#include "app/tests/WorkflowFixture.h"
#include "diag/DebugConsole.h"
#include "platform/InterpreterExitStatus.h"

namespace hibernest::testing {
namespace {

// ---- The scripts and direct edits ----

struct ScriptCase {
  // Becomes the last part of the test's name through the lambda that ends the table. Test names
  // take only letters, digits and underscores, so a row name has no spaces or dashes.
  const char* name;
  // True opens the window with PlatformCode 1, false with -1. OpenWith then sets PartIdUseIo from
  // that code, so the row picks direct type edits through the same rule as the workflow tests.
  bool partIdUseIo;
  // The step is called straight on the window, with no button click and no timers, so the row
  // tests the text of one script and not the order of steps.
  std::function<void(TMainForm&)> call;
  Lines script;
};

class ScriptTable : public WorkflowsTest, public ::testing::WithParamInterface<ScriptCase> {};

// The fake system has only disk 0, yet rows name disks 1 and 2. The step methods put their
// arguments into the script without looking the disk up; refusing an unknown disk is left to the
// workflow, as NoWorkflowOnADiskOutsideTheInventory shows.
TEST_P(ScriptTable, WritesExactlyTheseLines) {
  AddDisk(0);
  OpenWith(GetParam().partIdUseIo ? 1 : -1);
  GetParam().call(*form);
  // A script's end reaches the window through the dispatcher, so the test has to run it until
  // ExecuteStatus is 2. Reading the records without this wait would leave the run's end unhandled.
  ASSERT_TRUE(fakes.dispatcher->RunUntil([this] { return form->ExecuteStatus == 2; }));
  ASSERT_EQ(interpreter->Scripts.size(), 1u);
  EXPECT_EQ(interpreter->Scripts[0], GetParam().script);
  // The collected lines must be gone once a script has run, or the next step would append to them
  // and run the old commands again.
  EXPECT_TRUE(form->ScriptLines.empty());
}

// The last argument of the create, delete and type calls is the partition style: 0 is MBR, 1 GPT,
// 2 raw. Raw shares the MBR form, "set id=84 override". With direct edits the "set id" line drops
// out of creates and of MBR deletes, but SetRapidStartPartId still writes it, since that method is
// itself the scripted way.
INSTANTIATE_TEST_SUITE_P(
    Operations, ScriptTable,
    ::testing::Values(
        ScriptCase{
            "CreateMbr",
            false,
            [](TMainForm& f) { f.CreateRapidStartPart(1, 4096, true, 0); },
            {"select disk 1", "create partition primary size=4096", "set id=84 override", "exit"}},
        ScriptCase{"CreateGptLogical",
                   false,
                   [](TMainForm& f) { f.CreateRapidStartPart(1, 4096, false, 1); },
                   {"select disk 1", "create partition logical size=4096",
                    "set id=D3BFE2DE-3DAF-11DF-BA40-E3A556D89593", "exit"}},
        ScriptCase{
            "CreateRawTakesMbrForm",
            false,
            [](TMainForm& f) { f.CreateRapidStartPart(0, 2048, true, 2); },
            {"select disk 0", "create partition primary size=2048", "set id=84 override", "exit"}},
        ScriptCase{"CreateWithDirectTypeEdit",
                   true,
                   [](TMainForm& f) { f.CreateRapidStartPart(1, 4096, true, 1); },
                   {"select disk 1", "create partition primary size=4096", "exit"}},
        ScriptCase{"DeleteMbr",
                   false,
                   [](TMainForm& f) { f.DeleteRapidStartPart(0, 3, 0); },
                   {"select disk 0", "select partition 3", "set id=07 override", "delete partition",
                    "exit"}},
        ScriptCase{"DeleteGpt",
                   false,
                   [](TMainForm& f) { f.DeleteRapidStartPart(0, 3, 1); },
                   {"select disk 0", "select partition 3", "delete partition", "exit"}},
        ScriptCase{"DeleteMbrWithDirectTypeEdit",
                   true,
                   [](TMainForm& f) { f.DeleteRapidStartPart(0, 3, 0); },
                   {"select disk 0", "select partition 3", "delete partition", "exit"}},
        ScriptCase{"Shrink",
                   false,
                   [](TMainForm& f) { f.ShrinkPart(0, 2, 8192); },
                   {"select disk 0", "select partition 2", "shrink desired=8192", "exit"}},
        ScriptCase{"ExtendAll",
                   false,
                   [](TMainForm& f) { f.ExtendPart(0, 2, 0); },
                   {"select disk 0", "select partition 2", "extend", "exit"}},
        ScriptCase{"ExtendBy",
                   false,
                   [](TMainForm& f) { f.ExtendPart(0, 2, 2048); },
                   {"select disk 0", "select partition 2", "extend size=2048", "exit"}},
        ScriptCase{"SetTypeGptAlsoWithDirectEdits",
                   true,
                   [](TMainForm& f) { f.SetRapidStartPartId(2, 5, 1); },
                   {"select disk 2", "select partition 5",
                    "set id=D3BFE2DE-3DAF-11DF-BA40-E3A556D89593", "exit"}}),
    [](const auto& param) { return std::string(param.param.name); });

// Two steps run one after the other on the same window, so leftover text of the first, a shrink by
// 10 MB, would show up in the file after the second.
TEST_F(WorkflowsTest, ScriptFileHoldsOnlyTheLastScriptInCrLfLines) {
  AddDisk(0);
  OpenWith();
  form->ShrinkPart(0, 1, 10);
  fakes.dispatcher->RunUntil([this] { return form->ExecuteStatus == 2; });
  form->ExtendPart(0, 1, 0);
  fakes.dispatcher->RunUntil([this] { return form->ExecuteStatus == 2; });
  // The file itself is compared here because the fake interpreter strips each carriage return
  // before it records a line, so its records could not show the line ends.
  EXPECT_EQ(fakes.scripts.Files[form->ScriptPath],
            "select disk 0\r\nselect partition 1\r\nextend\r\nexit\r\n");
  const std::size_t mark = Log().size();
  form->SetRapidStartPartIdUseIo(0, 1);
  const Lines logged = LogSince(mark);
  // Only the first three log lines are fixed: the method's name and its two arguments. The
  // iterator range needs at least these three to exist; what the call logs after them is left
  // open.
  EXPECT_EQ(Lines(logged.begin(), logged.begin() + 3),
            (Lines{"SetRapidStartPartIdUseIo", "DiskNum=0", "PartNum=1"}));
}

// Both disks have a partition 1, and disk 1 also has a partition 2. An edit that went by the
// partition number alone would change the wrong entry, which the check that partition 1 of disk 1
// keeps its basic data type would catch.
TEST_F(WorkflowsTest, DirectEditsTouchOnlyTheNamedDiskOfTheInventory) {
  AddDisk(0);
  auto& gpt = fakes.disks.AddFixedDisk(1, PartitionStyleGpt);
  gpt.AddGptPartition(1, 100, kBasicData);
  gpt.AddGptPartition(101, 100, kBasicData);
  OpenWith(1);
  form->SetRapidStartPartIdUseIo(0, 1);
  form->SetRapidStartPartIdUseIo(1, 2);
  form->SetRapidStartPartIdUseIo(7, 1);  // no such disk: no call
  EXPECT_EQ(Entry(0, 1)->Mbr.PartitionType, 0x84);
  EXPECT_EQ(Entry(1, 2)->Gpt.PartitionType, kRapidStart);
  EXPECT_EQ(Entry(1, 1)->Gpt.PartitionType, kBasicData);
  // Deleting by direct edit removes the entry from the fake layout, so Entry finds nothing for
  // number 2, while its neighbour, number 1, must survive.
  form->DeletePartitionUseIo(1, 2);
  EXPECT_EQ(Entry(1, 2), nullptr);
  EXPECT_NE(Entry(1, 1), nullptr);
}

// ---- GetNewPartitionNumber ----

struct NumberCase {
  const char* name;
  std::int32_t style;
  // Given in layout order, which need not be numeric order: {4, 2, 1} places number 4 first on the
  // disk. The search must go by the numbers and not by the position of an entry.
  std::vector<std::int32_t> numbers;
  std::int32_t code;
  std::int32_t expected;
};
class NewNumberTable : public WorkflowsTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(NewNumberTable, SmallestFreeNumber) {
  auto& disk = fakes.disks.AddFixedDisk(0, GetParam().style);
  std::int64_t offset = 1;
  for (const std::int32_t n : GetParam().numbers) {
    auto& e = GetParam().style == PartitionStyleGpt ? disk.AddGptPartition(offset, 10, kBasicData)
                                                    : disk.AddPartition(offset, 10);
    // Overwrites the number the fake gave the entry. This comes before OpenWith so that the
    // window's first scan already sees the row's numbers.
    e.PartitionNumber = n;
    offset += 10;
  }
  OpenWith(GetParam().code);
  EXPECT_EQ(form->GetNewPartitionNumber(0), GetParam().expected);
  EXPECT_EQ(LogLines("NewPartNum=").back(), "NewPartNum=" + std::to_string(GetParam().expected));
}

// In "Gap" 1 and 2 are taken, so the answer is 3. On GPT with code -1 a free 1 is answered as 2,
// and that 2 stands even if it is in use: {2, 3} still gives 2. With code 2 an empty GPT disk
// gives 1. The result is therefore a prediction, and the workflow sets types by the partition it
// finds after the create.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewNumberTable,
    ::testing::Values(NumberCase{"Gap", PartitionStyleMbr, {4, 2, 1}, -1, 3},
                      NumberCase{"EmptyMbr", PartitionStyleMbr, {}, -1, 1},
                      NumberCase{"EmptyGptNewer", PartitionStyleGpt, {}, -1, 2},
                      NumberCase{"EmptyGptOlder", PartitionStyleGpt, {}, 2, 1},
                      NumberCase{"GptTwoWithoutSearchingAgain", PartitionStyleGpt, {2, 3}, -1, 2}),
    [](const auto& param) { return std::string(param.param.name); });

// ---- The create workflow, newer systems ----

TEST_F(WorkflowsTest, CreateInFreeSpaceEndsDoneAndAsksForRestart) {
  AddDisk(0);
  interpreter->Answer = [this](const Lines& s) {
    // Partition 1 starts at 1 MB and is 100 * 1024 MB long, so the new one begins right behind it.
    // It gets type 0x84 only if the script asked for it; a script without the "set id" line would
    // leave an ordinary 0x07 partition.
    Created(0, 100 * 1024 + 1, 4096, Has(s, "set id=84 override"), 2);
    return 0u;
  };
  OpenWith();
  // Index 1 of the size list is 4096 MB, as the expected script shows; the other tests use index 0
  // for 2048 MB.
  form->PartSizeComboBox.ItemIndex = 1;
  form->CreateButton.Click();
  EXPECT_GT(RunToEnd(), 0);
  EXPECT_EQ(Verbs(), Lines{"create partition primary size=4096"});
  EXPECT_EQ(form->StatusText, "Creating.....Done.");
  EXPECT_EQ(fakes.prompt.Questions.size(), 1u);
  // Both timers must be off at the end. One that stayed on would keep ticking after the workflow
  // and could start work on a finished state.
  EXPECT_FALSE(form->CreateTimer.Enabled || form->StatusTimer.Enabled);
  for (const auto ms : fakes.pause.Pauses) EXPECT_EQ(ms, 2000);
}

TEST_F(WorkflowsTest, InUseSetsTheTypeOfThePartitionThatWasCreatedNotThePredictedOne) {
  // A logical partition on MBR takes number 5, not the predicted 2.
  AddDisk(0);
  interpreter->Answer = [this](const Lines& s) -> std::uint32_t {
    if (Verb(s).rfind("create", 0) == 0) {
      // The create succeeds but its type is not set: the partition exists as plain 0x07 under
      // number 5, and the exit code says in use. The workflow has to read the disk again to learn
      // that number.
      Created(0, 100 * 1024 + 2, 2048, false, 5);
      return InterpreterInUse;
    }
    // Takes effect only for number 5. Had the window selected the predicted number 2, partition 5
    // would keep type 0x07 and the workflow could not find its new partition typed.
    if (Has(s, "select partition 5")) Entry(0, 5)->Mbr.PartitionType = 0x84;
    return 0;
  };
  OpenWith();
  form->PartSizeComboBox.ItemIndex = 0;
  form->CreateButton.Click();
  EXPECT_GT(RunToEnd(), 0);
  // The prediction itself stays 2, the smallest number free before the create. It is kept apart
  // from CreatedPartNum, which the log shows as 5.
  EXPECT_EQ(form->NewPartNum, 2);
  ASSERT_EQ(interpreter->Scripts.size(), 2u);
  EXPECT_EQ(interpreter->Scripts[1],
            (Lines{"select disk 0", "select partition 5", "set id=84 override", "exit"}));
  EXPECT_EQ(form->StatusText, "Creating.....Done.");
  EXPECT_EQ(LogLines("CreatedPartNum=").back(), "CreatedPartNum=5");
}

// Here the same exit code comes with an unchanged disk. No entry is new, so there is nothing to
// give the type to, and a second script would have to pick a partition that holds someone's data.
// The last check makes sure partition 1 keeps type 0x07.
TEST_F(WorkflowsTest, InUseWithoutANewPartitionSetsNothingAndFails) {
  AddDisk(0);
  interpreter->Answer = [](const Lines&) { return InterpreterInUse; };
  OpenWith();
  form->CreateButton.Click();
  EXPECT_GT(RunToEnd(), 0);
  EXPECT_EQ(interpreter->Scripts.size(), 1u);
  EXPECT_EQ(form->StatusText, "Creating.....Failed.");
  EXPECT_EQ(Entry(0, 1)->Mbr.PartitionType, 0x07);
}

// A full disk of three partitions; every step fails unless `shrinkWorks`
// names the partition whose shrink succeeds, `createsAfterShrink` whether the
// next primary create then works.
struct ChainCase {
  const char* name;
  std::int32_t shrinkWorks;  // partition number, 0: none
  bool createsAfterShrink;
  // Each entry is the second and third line of one script joined by a blank, so a shrink and an
  // extend of the same partition can be told apart.
  Lines verbs;
  const char* status;
};
class ShrinkChain : public WorkflowsTest, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(ShrinkChain, MakesRoomFromTheLastPartitionBackwards) {
  auto& disk = AddDisk(0);
  disk.Size = 300 * 1024 * kMB;
  disk.AddPartition(100 * 1024 + 1, 100 * 1024);
  // In MB, partition 1 covers 1 to 102401, partition 2 follows up to 204801, and partition 3 is
  // 102398 long and ends at 307199. That leaves 1 MB of the 307200 MB disk, far less than the 2048
  // MB asked for.
  disk.AddPartition(200 * 1024 + 1, 100 * 1024 - 2);
  bool shrunk = false;
  interpreter->Answer = [&](const Lines& s) -> std::uint32_t {
    const std::string verb = Verb(s);
    // The first primary create fails in every row, because shrunk is still false. Only a create
    // after a successful shrink can work, and only in the row that allows it.
    if (verb.rfind("create partition primary", 0) == 0 && shrunk && GetParam().createsAfterShrink) {
      Created(0, 250 * 1024, 2048, true, 4);
      return 0;
    }
    // The third line is checked too, since the later extend selects the same partition and must
    // not count as a shrink. A row with 0 matches no script, because partition numbers start at 1.
    if (verb == "select partition " + std::to_string(GetParam().shrinkWorks) &&
        s[2].rfind("shrink", 0) == 0) {
      shrunk = true;
      return 0;
    }
    if (s[2].rfind("extend", 0) == 0) return 0;
    // No room is the failure that sends the workflow on to its next way of making space. Other
    // exit codes, such as a failed write, end it at once, as the DeadEnd table shows.
    return InterpreterNoRoom;
  };
  OpenWith();
  form->ExtendSizeInMB = 8192;  // left by an earlier delete: the create must not use it
  form->PartSizeComboBox.ItemIndex = 0;
  form->CreateButton.Click();
  ASSERT_GT(RunToEnd(), 0);
  Lines all;
  for (const auto& script : interpreter->Scripts) all.push_back(Verb(script) + " " + script[2]);
  EXPECT_EQ(all, GetParam().verbs);
  EXPECT_EQ(form->StatusText, GetParam().status);
}

// The two creates as the test joins them, second line and third line, for 2048 MB on an MBR disk.
const char* kPrimary = "create partition primary size=2048 set id=84 override";
const char* kLogical = "create partition logical size=2048 set id=84 override";
// Shrinking starts at the last partition and goes down to the first. After a shrink that works,
// the primary create is tried again, then the logical one. If both fail, the space goes back to
// the same partition and the workflow ends without shrinking the next one. The third row expects
// "extend size=2048", what this run took, and not the 8192 left in ExtendSizeInMB.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShrinkChain,
    ::testing::Values(ChainCase{"EveryShrinkFailsDownToIndexMinusOne",
                                0,
                                false,
                                {kPrimary, kLogical, "select partition 3 shrink desired=2048",
                                 "select partition 2 shrink desired=2048",
                                 "select partition 1 shrink desired=2048"},
                                "Creating.....Failed."},
                      ChainCase{"SecondShrinkWorksThenTheCreate",
                                2,
                                true,
                                {kPrimary, kLogical, "select partition 3 shrink desired=2048",
                                 "select partition 2 shrink desired=2048", kPrimary},
                                "Creating.....Done."},
                      ChainCase{"ShrinkWorksCreatesFailExtendGivesBackWhatItTook",
                                3,
                                false,
                                {kPrimary, kLogical, "select partition 3 shrink desired=2048",
                                 kPrimary, kLogical, "select partition 3 extend size=2048"},
                                "Creating.....Failed."}),
    [](const auto& param) { return std::string(param.param.name); });

// What follows "--expect-disk" and "--expect-partition" in each start, "-" where it is missing.
Lines ScanChecks(const std::vector<std::vector<std::string>>& starts) {
  Lines checks;
  for (const auto& arguments : starts) {
    std::string disk = "-", partition = "-";
    // Stops one short of the end, so an option in last place, with no value behind it, is never
    // read past the vector and counts as missing.
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
      if (arguments[i] == "--expect-disk") disk = arguments[i + 1];
      if (arguments[i] == "--expect-partition") partition = arguments[i + 1];
    }
    checks.push_back(disk + " " + partition);
  }
  return checks;
}

TEST_F(WorkflowsTest, EveryScriptCarriesWhatTheScanSawOfItsDiskAndPartition) {
  // Logical partition 5 is shrunk, and the partition then created in its
  // space, number 6, gets its type where the read after the create found it.
  auto& disk = AddDisk(0);
  disk.Layout.MbrSignature = 0x1234abcd;
  disk.AddContainer(100 * 1024 + 1, 150 * 1024);
  // Partition 5 lies inside the container, which runs from 100 * 1024 + 1 MB for 150 * 1024 MB.
  // The container is an entry of the layout too, but the shrink must select the logical partition
  // and not it.
  disk.AddPartition(200 * 1024, 50 * 1024).PartitionNumber = 5;
  bool shrunk = false;
  interpreter->Answer = [&](const Lines& s) -> std::uint32_t {
    if (Verb(s).rfind("create", 0) == 0) {
      // Before the shrink both creates fail, and after it only the primary one works. This gives
      // five starts: primary, logical, shrink of 5, primary again, and the type of 6.
      if (!shrunk || Verb(s).rfind("create partition primary", 0) != 0) return InterpreterNoRoom;
      Created(0, 249 * 1024, 1024, false, 6);
      return InterpreterInUse;
    }
    shrunk = shrunk || s[2].rfind("shrink", 0) == 0;
    return InterpreterSuccess;
  };
  OpenWith();
  form->PartSizeComboBox.ItemIndex = 0;
  form->CreateButton.Click();
  ASSERT_GT(RunToEnd(), 0);
  // The disk check is number, MBR signature and size in bytes; the partition check is disk, number
  // and start in bytes. Creates name no partition and so carry "-", while the shrink and the type
  // step carry both. The fifth start needs the offset of partition 6, which only the read after
  // the create can supply.
  const std::string scanned = "0:0x1234abcd:" + std::to_string(256 * 1024 * kMB);
  EXPECT_EQ(
      ScanChecks(interpreter->Arguments),
      (Lines{scanned + " -", scanned + " -", scanned + " 0:5:" + std::to_string(200 * 1024 * kMB),
             scanned + " -", scanned + " 0:6:" + std::to_string(249 * 1024 * kMB)}));
}

// A step that no later step could mend ends each workflow after its first script.
struct DeadEndCase {
  const char* name;
  std::uint32_t exitCode;    // of every run
  // An empty text lets runs start. With a reason set, the exit code of the row plays no part,
  // since no process is ever made.
  const char* startFailure;  // set: no run starts
  const char* logLine;
};
class DeadEnd : public WorkflowsTest, public ::testing::WithParamInterface<DeadEndCase> {};

TEST_P(DeadEnd, EndsTheWorkflowAfterItsFirstScript) {
  auto& disk = AddDisk(0);
  // The second partition gives the create something to shrink and the delete a neighbour to
  // extend. Without it the test could not tell a workflow that stopped early from one that had
  // nothing left to do.
  disk.AddPartition(100 * 1024 + 1, 100 * 1024);
  interpreter->Answer = [](const Lines&) { return GetParam().exitCode; };
  interpreter->StartFailure = GetParam().startFailure;
  OpenWith();
  form->CreateButton.Click();
  ASSERT_GT(RunToEnd(), 0);
  // The fake records a script before it reports a start failure, so this check also holds for the
  // row in which no run starts.
  EXPECT_EQ(Verbs(), Lines{"create partition primary size=2048"});
  EXPECT_EQ(form->StatusText, "Creating.....Failed.");

  Entry(0, 2)->Mbr.PartitionType = 0x84;
  // Partition 2 was turned into a hibernation partition on the fake disk behind the window's back.
  // The scan reads the new type, the search picks the partition from that scan, and the controls
  // then follow the result, so the three calls keep this order.
  form->ScanDisks();
  form->FindRapidStartPart();
  form->UpdateControls();
  form->DeleteButton.Click();
  ASSERT_GT(RunToEnd(), 0);
  // No extend follows the delete.
  EXPECT_EQ(Verbs(), (Lines{"create partition primary size=2048", "select partition 2"}));
  // Two matches, one from the create and one from the delete: each workflow gives its reason once.
  EXPECT_EQ(LogLines(GetParam().logLine).size(), 2u);
  EXPECT_EQ(Entry(0, 2)->Mbr.PartitionType, 0x84);
  // The window is ready for the next try.
  EXPECT_TRUE(form->DeleteButton.Enabled);
  EXPECT_FALSE(form->WorkflowRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeadEnd,
    ::testing::Values(DeadEndCase{"NotTheScannedDisk", InterpreterNotAsScanned, "",
                                  "The disk or partition is no longer the one scanned"},
                      DeadEndCase{"InterpreterMissing", 0, "no such program",
                                  "Without the interpreter no step can run"},
                      DeadEndCase{"ADiskThatFailsAWrite", InterpreterWriteFailed, "",
                                  "The disk failed a write: no further step"}),
    [](const auto& param) { return std::string(param.param.name); });

// Only the primary and the logical create run. With an empty partition list there is no last
// partition to begin shrinking with, so the chain must end there and not index into the list.
TEST_F(WorkflowsTest, DiskWithoutPartitionsNeverShrinks) {
  fakes.disks.AddFixedDisk(0);
  interpreter->Answer = [](const Lines&) { return InterpreterNoRoom; };
  OpenWith();
  form->CreateButton.Click();
  EXPECT_GT(RunToEnd(), 0);
  EXPECT_EQ(interpreter->Scripts.size(), 2u);
  EXPECT_EQ(form->StatusText, "Creating.....Failed.");
}

TEST_F(WorkflowsTest, NoWorkflowOnADiskOutsideTheInventory) {
  AddDisk(0);
  OpenWith();
  // Index 3 points past the single scanned disk. The click handler is called directly, and the
  // workflow must still run to its failed end without writing a script or reading outside the
  // list.
  form->DiskIndex = 3;
  form->CreateButtonClick();
  EXPECT_GT(RunToEnd(), 0);
  EXPECT_TRUE(interpreter->Scripts.empty());
  EXPECT_EQ(form->StatusText, "Creating.....Failed.");
}

TEST_F(WorkflowsTest, AScriptThatCannotBeSavedEndsTheWorkflow) {
  AddDisk(0);
  fakes.scripts.CanWrite = false;
  OpenWith();
  form->CreateButton.Click();
  // A result above 0 means the workflow came to its end by itself. It must not sit waiting for the
  // end of a script that could not be saved.
  EXPECT_GT(RunToEnd(), 0);
  EXPECT_EQ(form->StatusText, "Creating.....Failed.");
}

// ---- The create workflow, PlatformCode 1 to 3 ----

struct OlderCase {
  const char* name;
  std::int32_t code;
  bool room;  // the primary create works
  // Used only when room is false, because a primary create that works leaves no need for a logical
  // one.
  std::uint32_t logicalExit;
  int scripts;
  const char* status;
};
class OlderSystems : public WorkflowsTest, public ::testing::WithParamInterface<OlderCase> {};

TEST_P(OlderSystems, TypeByDirectEditOnTheCreatedPartitionAndNoShrink) {
  AddDisk(0);
  interpreter->Answer = [this](const Lines& s) -> std::uint32_t {
    // Checked on every run: with these codes the type must come from the direct edit and not from
    // the script.
    EXPECT_FALSE(Has(s, "set id=84 override"));
    if (Verb(s).rfind("create partition primary", 0) == 0) {
      if (!GetParam().room) return InterpreterNoRoom;
      Created(0, 100 * 1024 + 1, 2048, false, 2);
      return 0;
    }
    return GetParam().logicalExit;
  };
  OpenWith(GetParam().code);
  form->PartSizeComboBox.ItemIndex = 0;
  form->CreateButton.Click();
  EXPECT_GT(RunToEnd(), 0);
  EXPECT_EQ(static_cast<int>(interpreter->Scripts.size()), GetParam().scripts);
  EXPECT_EQ(form->StatusText, GetParam().status);
  // Only ever the created partition gets the type.
  EXPECT_EQ(Entry(0, 1)->Mbr.PartitionType, 0x07);
  // The type is written exactly when a partition was created. Without room there is no new entry,
  // so a write could only hit an existing partition.
  EXPECT_EQ(fakes.disks.CountCalls("WritePartitionInfo") > 0, GetParam().room);
}

// The last row is the telling one: the logical create reports 0 but no partition appears, and the
// status is still failed. Success is judged by what is on the disk. Both rows without room stop at
// two scripts, so no shrink follows on these systems.
INSTANTIATE_TEST_SUITE_P(Cases, OlderSystems,
                         ::testing::Values(OlderCase{"RoomOnCode1", 1, true, 0, 1,
                                                     "Creating.....Done."},
                                           OlderCase{"NoRoomCode1LogicalFails", 1, false,
                                                     InterpreterNoRoom, 2, "Creating.....Failed."},
                                           OlderCase{"NoRoomCode2LauncherSaysZero", 2, false, 0, 2,
                                                     "Creating.....Failed."}),
                         [](const auto& param) { return std::string(param.param.name); });

// ---- The delete workflow ----

struct DeleteCase {
  const char* name;
  std::int32_t style;
  std::int32_t code;
  std::int32_t entry;            // index of the hibernation partition
  // The length is also what the extend gives back, so 8192 here must appear as "extend size=8192"
  // in the scripts.
  std::int64_t lengthMB;         // 0: half a megabyte
  Lines scripts;                 // the second and third line of each script
  std::string unallocated = "";  // the note on the space that goes back to no partition
};
class DeleteTable : public WorkflowsTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteTable, DeletesAndGivesTheSpaceBackWhereItMay) {
  const auto& c = GetParam();
  auto& disk = fakes.disks.AddFixedDisk(0, c.style);
  std::int64_t offset = 1;
  // Ordinary partitions of 1024 MB fill the places before the hibernation partition, which comes
  // last. With entry 2 these are partitions 1 and 2, and the one to delete is number 3, hence the
  // entry + 1 in the fake's answer.
  for (std::int32_t j = 0; j <= c.entry; ++j) {
    const bool rapid = j == c.entry;
    const std::int64_t length = rapid ? c.lengthMB : 1024;
    auto& e = c.style == PartitionStyleGpt
                  ? disk.AddGptPartition(offset, length, rapid ? kRapidStart : kBasicData)
                  : disk.AddPartition(offset, length, rapid ? 0x84 : 0x07);
    if (rapid && length == 0) e.PartitionLength = kMB / 2;
    offset += 1024;
  }
  interpreter->Answer = [&](const Lines& s) -> std::uint32_t {
    if (Has(s, "delete partition")) {
      std::erase_if(Drive(0).Layout.Entries,
                    [&](const PartitionEntry& e) { return e.PartitionNumber == c.entry + 1; });
    }
    return 0u;
  };
  OpenWith(c.code);
  ASSERT_TRUE(form->DeleteButton.Enabled);
  form->DeleteButton.Click();
  const int ticks = RunToEnd();
  EXPECT_GT(ticks, 0);
  Lines seen;
  for (const auto& s : interpreter->Scripts) seen.push_back(s[1] + " " + s[2]);
  EXPECT_EQ(seen, c.scripts);
  EXPECT_EQ(form->StatusText, "Deleting.....Done.");
  // A row that expects a note must not report the space as given back. A row without a note leaves
  // the flag open, since it may stand for a finished extend or for too little space to mention.
  EXPECT_FALSE(form->SpaceGivenBack && !c.unallocated.empty());
  EXPECT_EQ(form->GiveBackNote, c.unallocated);
  // Both rows with a note delete a partition of 2048 MB. All the others must report nothing left
  // over.
  EXPECT_EQ(form->UnallocatedMB, c.unallocated.empty() ? 0u : 2048u);
  if (c.code >= 1 && c.code <= 3) {
    // With direct edits no script has to be waited for, so the delete ends on the second tick. The
    // window then no longer knows a hibernation partition, which the index -1 shows.
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(form->RapidStartDiskIndex, -1);
  }
}

// The space goes to the partition before the deleted one, so the first entry has no taker, and on
// GPT the second entry's space stays free too. Half a megabyte counts as 0 MB, and no extend may
// follow: ExtendPart with size 0 writes a bare "extend", which asks for all the free space and not
// for none.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteTable,
    ::testing::Values(DeleteCase{"MbrThirdEntryExtendsTheSecond",
                                 PartitionStyleMbr,
                                 -1,
                                 2,
                                 8192,
                                 {"select partition 3 set id=07 override",
                                  "select partition 2 extend size=8192"}},
                      DeleteCase{"GptSecondEntryNoExtend",
                                 PartitionStyleGpt,
                                 -1,
                                 1,
                                 2048,
                                 {"select partition 2 delete partition"},
                                 "hibernest: 2048 MB stay unallocated where partition 2 of Disk 0 "
                                 "was: on a GPT disk the space of the second entry goes to no "
                                 "partition, since the first is mostly the EFI system partition, "
                                 "which keeps its size. To use them, create a partition there or "
                                 "extend one next to them."},
                      DeleteCase{"FirstEntryNoExtend",
                                 PartitionStyleMbr,
                                 -1,
                                 0,
                                 2048,
                                 {"select partition 1 set id=07 override"},
                                 "hibernest: 2048 MB stay unallocated where partition 1 of Disk 0 "
                                 "was: no partition lies before it to take them. To use them, "
                                 "create a partition there or extend one next to them."},
                      DeleteCase{"ShorterThanOneMegabyteEnds",
                                 PartitionStyleMbr,
                                 -1,
                                 1,
                                 0,
                                 {"select partition 2 set id=07 override"}},
                      DeleteCase{"OlderSystemDirectEdit", PartitionStyleMbr, 3, 1, 2048, {}}),
    [](const auto& param) { return std::string(param.param.name); });

// ---- The status dots ----

TEST_F(WorkflowsTest, StatusDotsStepOneBlankPerTick) {
  AddDisk(0);
  OpenWith();
  form->StatusPrefix = "Ready";
  form->StatusText = "Creating";
  // The tick is the number of blanks between the text and the dots: 2 gives "Creating", two blanks
  // and five dots. At 4 the handler sets it back to 0, so the dots jump back to the text.
  form->StatusTick = 2;
  form->StatusTimerTimer();
  EXPECT_EQ(form->StatusLabel.Caption, "Ready, Creating  .....");
  form->StatusTick = 4;
  form->StatusTimerTimer();
  EXPECT_EQ(form->StatusTick, 0);
}

// ---- The command line ----

TEST(CommandLineRequestTest, ParsesActionsAndRefusesMisuse) {
  using A = CommandLineRequest::Action;
  const auto create = ParseCommandLineRequest({"--create", "--size", "64", "--disk-index", "1"});
  EXPECT_EQ(create.What, A::Create);
  EXPECT_EQ(create.SizeInMB, 64u);
  EXPECT_EQ(create.DiskIndex, 1);
  EXPECT_EQ(ParseCommandLineRequest({"/DEBUG", "--smbios", "x"}).What, A::Window);
  // Arguments that belong to no command line action lead to the window and are not refused. Next
  // to an action such as --list, an unknown option is an error, as "--bogus" below shows.
  EXPECT_EQ(ParseCommandLineRequest({"/uninstall", "-anything"}).Error, "");
  EXPECT_EQ(ParseCommandLineRequest({"--list", "--json"}).Json, true);
  const auto ensure = ParseCommandLineRequest({"--ensure", "--size", "64", "--json"});
  EXPECT_EQ(ensure.What, A::Ensure);
  EXPECT_EQ(ensure.SizeInMB, 64u);
  EXPECT_TRUE(ensure.Json);
  const auto check = ParseCommandLineRequest({"--check", "--json", "--sysfs", "/tmp/sys"});
  EXPECT_EQ(check.What, A::Check);
  EXPECT_EQ(check.Error, "");
  const auto timer = ParseCommandLineRequest({"--rapid-start-timer", "30"});
  EXPECT_EQ(timer.What, A::Wakeup);
  // The fields are the minutes, whether the timer is turned off, and the low battery setting.
  // Empty means that the option was not given, which is different from off: "off" for the timer
  // sets the second field to true and leaves the minutes empty.
  EXPECT_EQ(timer.Wakeup, (WakeupChange{30, false, {}}));
  const auto both = ParseCommandLineRequest(
      {"--rapid-start-low-battery", "off", "--rapid-start-timer", "off", "--json"});
  EXPECT_EQ(both.What, A::Wakeup);
  EXPECT_EQ(both.Wakeup, (WakeupChange{{}, true, false}));
  // 10080 is the highest number of minutes accepted; 0 and 10081 are refused below. Beside
  // --ensure the wakeup options are carried along and the action stays Ensure, while alone they
  // make it Wakeup.
  const auto withEnsure = ParseCommandLineRequest({"--ensure", "--rapid-start-timer", "10080"});
  EXPECT_EQ(withEnsure.What, A::Ensure);
  EXPECT_EQ(withEnsure.Wakeup.TimerMinutes, 10080u);
  for (const Lines& bad :
       {Lines{"--create", "--size", "6x"}, Lines{"--create", "--delete"},
        Lines{"--delete", "--size", "64"}, Lines{"--json"}, Lines{"--list", "--bogus"},
        Lines{"--create", "--disk-index"}, Lines{"--check", "--size", "64"},
        Lines{"--check", "--ensure"}, Lines{"--rapid-start-timer", "0"},
        Lines{"--rapid-start-timer", "10081"}, Lines{"--rapid-start-timer"},
        Lines{"--rapid-start-low-battery", "yes"}, Lines{"--check", "--rapid-start-timer", "30"},
        Lines{"--rapid-start-timer", "30", "--size", "64"}}) {
    // Prints the last argument when a row fails, since all the rows share this one line.
    EXPECT_FALSE(ParseCommandLineRequest(bad).Error.empty()) << bad.back();
  }
}

TEST_F(WorkflowsTest, CommandLineCreateRunsTheSameWorkflowAndNeverRestarts) {
  AddDisk(0);
  interpreter->Answer = [this](const Lines&) {
    Created(0, 100 * 1024 + 1, 64, true, 2);
    return 0u;
  };
  CommandLineRequest request;
  request.What = CommandLineRequest::Action::Create;
  request.SizeInMB = 64;
  // The script path of a window on these fakes.
  interpreter->ScriptPath = fakes.scripts.PrivateFolder(fakes.process.TempPath()) + kScriptFileName;
  std::ostringstream out, err;
  EXPECT_EQ(RunCommandLine(platform, *fakes.dispatcher, request, {}, out, err), 0);
  EXPECT_EQ(interpreter->Scripts.at(0).at(1), "create partition primary size=64");
  // The restart question goes to the prompt; the program's own prompt only says it.
  EXPECT_EQ(fakes.prompt.Questions.size(), 1u);
  EXPECT_NE(out.str().find("Creating.....Done.\n"), std::string::npos);
  // The question was asked and recorded, but no restart may be requested. The command line's own
  // prompt answers No by itself, so a run without anybody watching does not restart the machine.
  EXPECT_TRUE(fakes.power.Requests.empty());
  std::ostringstream said;
  EXPECT_EQ(CommandLinePrompt(said).AskYesNoWarning("t", "q"), PromptAnswer::No);
  EXPECT_NE(said.str().find("A restart is needed"), std::string::npos);
}

// Standard output that notes for each line whether the interpreter still ran when it came.
class NotedOutput final : public std::streambuf {
 public:
  explicit NotedOutput(const std::atomic<bool>& running) : Running_(running) {}
  std::vector<std::pair<std::string, bool>> Lines;

 protected:
  // The buffer has no put area, so each character written to the stream arrives here one at a
  // time. A newline closes the line and notes the flag at that moment; text without a final
  // newline stays in Line_ and is not listed.
  int overflow(int c) override {
    if (c == '\n') {
      Lines.emplace_back(std::exchange(Line_, {}), Running_.load());
    } else if (c != traits_type::eof()) {
      Line_ += static_cast<char>(c);
    }
    return c;
  }

 private:
  const std::atomic<bool>& Running_;
  std::string Line_;
};

// A long step's progress lines reach the command line's output one by one,
// in order, while the step still runs; the log gets every line of the run.
TEST_F(WorkflowsTest, CommandLineShowsProgressWhileTheStepRuns) {
  AddDisk(0);
  interpreter->Answer = [this](const Lines&) {
    Created(0, 100 * 1024 + 1, 64, true, 2);
    return 0u;
  };
  // The pieces cut a line in two, "Prog" and "ress: ...", and the last one has no newline. The
  // reader must join pieces into lines and still pass on the rest when the output ends.
  interpreter->Output = {"Disk 0 is selected.\nProgress: running ntfsresize --size 1\nProg",
                         "ress: ntfsresize: 5 percent completed\n",
                         "Progress: ntfsresize: 100 percent completed\n", "Created partition 2."};
  interpreter->ScriptPath = fakes.scripts.PrivateFolder(fakes.process.TempPath()) + kScriptFileName;
  CommandLineRequest request;
  request.What = CommandLineRequest::Action::Create;
  request.SizeInMB = 64;
  NotedOutput noted(interpreter->Running);
  std::ostream out(&noted);
  std::ostringstream err;
  EXPECT_EQ(RunCommandLine(platform, *fakes.dispatcher, request, {}, out, err), 0);
  using Noted = std::vector<std::pair<std::string, bool>>;
  // Only lines that start with "Progress:" are shown to the user; the other two go to the log
  // alone. True means the fake still had output to be read when the line came, so lines held back
  // until the end of the run would show false.
  EXPECT_EQ(noted.Lines, (Noted{{"Progress: running ntfsresize --size 1", true},
                                {"Progress: ntfsresize: 5 percent completed", true},
                                {"Progress: ntfsresize: 100 percent completed", true},
                                {"Creating.....Done.", false}}));
  // The log has the run's lines in order, between the ticks of the running step.
  Lines said;
  // Collects from the run's first line up to the "Error Code:" line that follows it. Ticks of the
  // create timer fall between the lines at no fixed place, so they are left out of the comparison.
  for (const std::string& line : TDebugConsole::GetInstance(false).PendingLines()) {
    if (line.starts_with("Error Code:")) break;
    if ((line == "Disk 0 is selected." || !said.empty()) && !line.starts_with("CreateTimer->")) {
      said.push_back(line);
    }
  }
  EXPECT_EQ(said, (Lines{"Disk 0 is selected.", "Progress: running ntfsresize --size 1",
                         "Progress: ntfsresize: 5 percent completed",
                         "Progress: ntfsresize: 100 percent completed", "Created partition 2."}));
}

// A window or another command line that runs a workflow writes its steps to
// the same script file: a change waits for it to end; a listing does not.
TEST_F(WorkflowsTest, CommandLineChangesWaitForARunningInstance) {
  AddDisk(0);
  fakes.process.Module = "/opt/hibernest/hibernest";
  // Plays another running instance that holds the mark. The name matches the last part of the
  // module path set above.
  fakes.instances.Held.insert("hibernest");
  for (const auto action :
       {CommandLineRequest::Action::Create, CommandLineRequest::Action::Delete}) {
    CommandLineRequest request;
    request.What = action;
    std::ostringstream out, err;
    // The requests name no size or disk: the refusal comes before any step, with exit code 1, one
    // line on standard error and nothing on standard output.
    EXPECT_EQ(RunCommandLine(platform, *fakes.dispatcher, request, {}, out, err), 1);
    EXPECT_EQ(err.str(), "hibernest: another Hibernest is running; close it, then try again\n");
    EXPECT_EQ(out.str(), "");
  }
  EXPECT_TRUE(interpreter->Scripts.empty());
  CommandLineRequest list;
  list.What = CommandLineRequest::Action::List;
  std::ostringstream out, err;
  // The mark is still held here, so this shows that a listing, which changes nothing, does not
  // need it.
  EXPECT_EQ(RunCommandLine(platform, *fakes.dispatcher, list, {}, out, err), 0);
  EXPECT_NE(out.str(), "");

  // Without any running instance the change takes the mark for its own run.
  fakes.instances.Held.clear();
  CommandLineRequest create;
  create.What = CommandLineRequest::Action::Create;
  create.DiskIndex = 5;  // refused after the mark is taken, before any step
  EXPECT_EQ(RunCommandLine(platform, *fakes.dispatcher, create, {}, out, err), 1);
  // The mark is still there after the refused create, which proves that it was taken before the
  // disk index was checked. Taking it later would let two changes pass their checks side by side.
  EXPECT_EQ(fakes.instances.Held.count("hibernest"), 1u);
}

}  // namespace
}  // namespace hibernest::testing
