// A delete cut off after its delete step and before its give-back: the next start offers to give
// the space back (the window asks, --delete does it), and only while the disk is as the cut left
// it.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "app/ChangeNote.h"
#include "app/CommandLineMode.h"
#include "app/JsonText.h"
#include "app/tests/WorkflowFixture.h"
#include "platform/InterpreterExitStatus.h"

namespace hibernest::testing {
namespace {

// Follows a noted give-back from its text to the finished disk. The fixture lays out a fake disk
// and stores the matching note as text, and each test then starts a window or a command line run
// that has to read both back. The fake interpreter changes the fake disk when it is given the
// expected script, so a later start judges the result of the earlier one. The last suite changes
// the disk or the note between the offer and the answer, then starts once more.
TEST(ChangeNoteGiveBack, AMalformedGiveBackIsLeftOutAndTheRestOfTheNoteKept) {
  const std::string rest = "disk: /dev/vdj\nchange: Delete\nway out: extend it\n";
  ASSERT_EQ(ChangeNote::Parse(rest + "give back: 2 105906176 48\n")->GiveBackTo,
            (ChangeNote::GiveBack{2, 105906176, 48}));
  // The values miss a field, add one, add stray spaces or a sign, use hex or words, name partition
  // 0 or 0 MB, or overflow: 4294967296 is one more than 32 bits hold, and the twenty nines are
  // more than 64 bits hold.
  for (const char* value :
       {"", "2 105906176", "2 105906176 48 9", "2  105906176 48", "2 105906176 48 ",
        " 2 105906176 48", "-2 105906176 48", "+2 105906176 48", "2 -1 48", "2 0x10 48",
        "0 105906176 48", "2 105906176 0", "2 105906176 4294967296", "2 99999999999999999999 48",
        "two 1 48"}) {
    const auto note = ChangeNote::Parse(rest + "give back: " + value + "\n");
    // The note itself must still parse: a bad give-back costs the offer, not the words about the
    // change. The assertion also guards the dereferences below.
    ASSERT_TRUE(note) << value;
    EXPECT_FALSE(note->GiveBackTo) << value;
    EXPECT_EQ(note->WayOut, "extend it") << value;
  }
}

// Partition 1 starts at 1 MB and is 100 MB long, so partition 2 starts right behind it at 101 MB.
// The note holds this as bytes: 101 * 1048576 = 105906176.
constexpr std::int64_t kGiveToOffsetMB = 101;

class FinishDelete : public WorkflowsTest {
 protected:
  // A GPT disk as a delete of partition 3 (48 MB) left it when it was cut before its give-back:
  // partitions 1 and 2, the 48 MB free after partition 2, and the note.
  void SetUp() override {
    auto& disk = fakes.disks.AddFixedDisk(0, PartitionStyleGpt);
    disk.Size = 2048 * kMB;
    disk.AddGptPartition(1, 100, kBasicData);
    disk.AddGptPartition(kGiveToOffsetMB, 1000, kBasicData);
    // Partition 2 ends at 101 + 1000 = 1101 MB and this one starts at 1149 MB, which leaves the 48
    // MB hole. The number is set to 4 so that 3, the deleted partition's, stays missing.
    disk.AddGptPartition(kGiveToOffsetMB + 1000 + 48, 500, kBasicData).PartitionNumber = 4;
    note = ChangeNote{fakes.disks.DrivePath(0),
                      "Delete",
                      "of the hibernation partition (partition 3, 48 MB)",
                      {"deleted partition 3"},
                      "giving the 48 MB back to partition 2",
                      "To finish it, extend partition 2 into the 48 MB of free space after it.",
                      ChangeNote::GiveBack{2, kGiveToOffsetMB * kMB, 48}};
    fakes.changes.Note = note.Text();
    // Only a script that extends by exactly 48 MB grows partition 2; any other script also reports
    // success but leaves the disk alone, so the length checks can tell the two apart.
    interpreter->Answer = [this](const Lines& s) -> std::uint32_t {
      if (Has(s, "extend size=48")) Entry(0, 2)->PartitionLength += 48 * kMB;
      return 0;
    };
  }
  // The start's words of the note with `wayOut`.
  std::string Told(const std::string& wayOut) const {
    // Works on a copy, so the member keeps the way out that was noted. An empty way out gives the
    // words without a last sentence, as the window's question needs them.
    ChangeNote told = note;
    told.WayOut = wayOut;
    return told.Told(0);
  }
  int RunCommandLine(CommandLineRequest::Action action, bool json, std::ostream& out,
                     std::ostream& err) {
    // Each run as a program of its own: a new loop, and no instance before it.
    form.reset();
    fakes.dispatcher = std::make_shared<LoopDispatcher>();
    platform.dispatcher = fakes.dispatcher;
    fakes.instances.Held.clear();
    interpreter->ScriptPath =
        fakes.scripts.PrivateFolder(fakes.process.TempPath()) + kScriptFileName;
    CommandLineRequest request;
    request.What = action;
    request.Json = json;
    // The qualification is needed: inside the class the plain name finds this method, which hides
    // the free function.
    return hibernest::RunCommandLine(platform, *fakes.dispatcher, request, {}, out, err);
  }

  const Lines giveBackScript{"select disk 0", "select partition 2", "extend size=48", "exit"};
  // Replaces the noted way out while the give-back can still be done; when it cannot, the start
  // tells the note's own words.
  const std::string deleteAgain =
      "Delete again to finish it: that gives the 48 MB back to partition 2.";
  ChangeNote note;
};

TEST_F(FinishDelete, AnsweredYesTheWindowExtendsThatPartitionByThoseMBAndRemovesTheNote) {
  OpenWith();
  EXPECT_EQ(form->InterruptedChange, Told(deleteAgain));
  // Queued before the news is told, because the question is asked within that call.
  fakes.prompt.Answers = {PromptAnswer::Yes};
  form->TellStartNews();
  ASSERT_EQ(fakes.prompt.Questions.size(), 1u);
  EXPECT_EQ(fakes.prompt.Questions[0],
            std::make_pair(std::string("A change was cut off"),
                           Told("") + " Give the 48 MB back to partition 2 now?"));
  EXPECT_TRUE(form->DeleteTimer.Enabled);
  ASSERT_GT(RunToEnd(), 0);

  EXPECT_EQ(interpreter->Scripts, std::vector<Lines>{giveBackScript});
  // The interpreter refuses a disk or partition that is not the one noted.
  const auto& arguments = interpreter->Arguments.back();
  const auto expected = std::find(arguments.begin(), arguments.end(), "--expect-partition");
  ASSERT_NE(expected, arguments.end());
  // The argument after the flag reads disk:partition:offset in bytes, here 0:2:105906176.
  EXPECT_EQ(expected[1], "0:2:" + std::to_string(kGiveToOffsetMB * kMB));
  EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--expect-disk"), arguments.end());
  EXPECT_EQ(form->StatusText, "Deleting.....Done.");
  EXPECT_TRUE(form->SpaceGivenBack);
  EXPECT_EQ(form->GiveBackNote, "");
  EXPECT_FALSE(form->NeedRestart);
  EXPECT_EQ(fakes.changes.Note, "");
  EXPECT_EQ(fakes.changes.Clears, 1);
  EXPECT_EQ(fakes.prompt.Told.size(), 0u);
}

TEST_F(FinishDelete, AnsweredNoNothingChangesAndTheWayOutIsTold) {
  // No answer is queued, so the question does not get a Yes.
  OpenWith();
  form->TellStartNews();
  EXPECT_EQ(fakes.prompt.Questions.size(), 1u);
  EXPECT_FALSE(form->WorkflowRunning());
  EXPECT_TRUE(interpreter->Scripts.empty());
  // The note stays as it was, which lets a later start offer the give-back again.
  EXPECT_EQ(fakes.changes.Note, note.Text());
  EXPECT_EQ(fakes.prompt.Told,
            (std::vector<std::pair<std::string, std::string>>{
                {"A change was cut off",
                 "Nothing was changed: 48 MB stay unallocated after partition 2 of Disk 0. Delete "
                 "again to finish it later: answer Yes when Hibernest starts next, or run "
                 "hibernest --delete."}}));
}

TEST_F(FinishDelete, TheCommandLineTellsDeleteAgainAndDeleteFinishesIt) {
  for (const auto action : {CommandLineRequest::Action::List, CommandLineRequest::Action::Check}) {
    std::ostringstream out, err;
    RunCommandLine(action, true, out, err);
    EXPECT_EQ(err.str(), "hibernest: " + Told(deleteAgain) + "\n");
    EXPECT_NE(out.str().find(JsonString(Told(deleteAgain))), std::string::npos) << out.str();
  }
  EXPECT_TRUE(interpreter->Scripts.empty());

  std::ostringstream out, err;
  EXPECT_EQ(RunCommandLine(CommandLineRequest::Action::Delete, true, out, err), 0) << err.str();
  EXPECT_EQ(out.str(),
            "{\"result\":\"deleted\",\"changed\":true,\"spaceGivenBack\":true,\"unallocatedMB\":0,"
            "\"status\":\"Deleting.....Done.\",\"reason\":\"\"}\n");
  EXPECT_EQ(interpreter->Scripts, std::vector<Lines>{giveBackScript});
  // The 1000 MB partition has taken in the 48 MB behind it.
  EXPECT_EQ(Entry(0, 2)->PartitionLength, 1048 * kMB);
  EXPECT_EQ(fakes.changes.Note, "");

  // Finished, the disk has nothing left to delete.
  std::ostringstream again, againErr;
  EXPECT_EQ(RunCommandLine(CommandLineRequest::Action::Delete, false, again, againErr), 1);
  EXPECT_EQ(againErr.str(), "hibernest: there is no hibernation partition to delete\n");
}

TEST_F(FinishDelete, AGiveBackThatFailsKeepsTheNoteAndSaysWhy) {
  const std::string refused =
      "hibernest-diskpart: line 0: partition 2 of disk 0 is no longer the one scanned";
  // Replaces the fixture's answer, so the partition does not grow and the run sees a refusal.
  interpreter->Answer = [](const Lines&) -> std::uint32_t { return InterpreterNotAsScanned; };
  interpreter->Output = {refused + "\n"};
  std::ostringstream out, err;
  EXPECT_EQ(RunCommandLine(CommandLineRequest::Action::Delete, false, out, err), 1);
  EXPECT_EQ(out.str(), "Deleting.....Failed.\n");
  // The cut-off change is told first, then this run's failure with the interpreter's own line as
  // the reason, without its line break.
  EXPECT_EQ(err.str(), "hibernest: " + Told(deleteAgain) +
                           "\nhibernest: 48 MB after partition 2 of Disk 0 stay unallocated: "
                           "partition 2 could not be extended (" +
                           refused +
                           "). To give them back, unmount partition 2 and extend it into the "
                           "free space, or extend it at the next start, before it is mounted.\n");
  EXPECT_EQ(fakes.changes.Clears, 0);
  EXPECT_EQ(ChangeNote::Parse(fakes.changes.Note), note);
  // The next start offers it again.
  OpenWith();
  EXPECT_TRUE(form->CanFinishDelete());
}

// Offered only while the disk is as the cut left it; otherwise the note is told as it stands and
// nothing is offered.
enum class Since {
  ThePartitionMoved,
  AnotherPartitionHasItsNumber,
  LessFreeSpaceAfterIt,
  AHibernationPartitionOnTheDisk,
  TheGiveBackMalformed,
  NoGiveBackNoted,
};

class FinishDeleteNotOffered : public FinishDelete, public ::testing::WithParamInterface<Since> {
 protected:
  void Change(Since since) {
    switch (since) {
      case Since::ThePartitionMoved:
        // Start and length change together, so the end stays at 1101 MB and the 48 MB behind it
        // stay free: only the noted offset no longer matches.
        Entry(0, 2)->StartingOffset += kMB;
        Entry(0, 2)->PartitionLength -= kMB;
        break;
      case Since::AnotherPartitionHasItsNumber:
        // The partition keeps its place, but nothing on the disk is numbered 2 any more.
        Entry(0, 2)->PartitionNumber = 5;
        break;
      case Since::LessFreeSpaceAfterIt:
        // Takes 1109 to 1149 MB, which leaves 8 MB of the 48 behind partition 2.
        Drive(0).AddGptPartition(kGiveToOffsetMB + 1000 + 8, 40, kBasicData);
        break;
      case Since::AHibernationPartitionOnTheDisk:
        // Same place as in the case above, but of the hibernation type, so the disk again holds a
        // partition that a delete would be about.
        Drive(0).AddGptPartition(kGiveToOffsetMB + 1000 + 8, 40, kRapidStart);
        break;
      case Since::TheGiveBackMalformed: {
        const std::string text = note.Text();
        // Cuts the text at the give-back line and puts one there whose offset is no number.
        fakes.changes.Note = text.substr(0, text.find("give back: ")) + "give back: 2 x 48\n";
        break;
      }
      case Since::NoGiveBackNoted:
        // The stored text is written from the member, so both must change; the words told do not
        // include this field.
        note.GiveBackTo.reset();
        fakes.changes.Note = note.Text();
        break;
    }
  }
};

TEST_P(FinishDeleteNotOffered, TheNoteIsToldAsItStandsAndNothingIsTried) {
  OpenWith();
  // The offer has to stand first, or the refusal below would not show that the disk and note are
  // judged a second time.
  ASSERT_TRUE(form->CanFinishDelete());
  Change(GetParam());
  // Answered only after the disk changed: judged again, nothing is tried.
  form->FinishDelete();
  EXPECT_EQ(form->StatusText, "Deleting.....Failed.");
  EXPECT_FALSE(form->WorkflowRunning());
  EXPECT_TRUE(interpreter->Scripts.empty());
  EXPECT_EQ(fakes.changes.Clears, 0);

  // The next start tells the note as it stands and asks nothing.
  form.reset();
  fakes.dispatcher = std::make_shared<LoopDispatcher>();
  platform.dispatcher = fakes.dispatcher;
  OpenWith();
  EXPECT_FALSE(form->CanFinishDelete());
  EXPECT_EQ(form->InterruptedChange, Told(note.WayOut));
  form->TellStartNews();
  EXPECT_TRUE(fakes.prompt.Questions.empty());
  EXPECT_EQ(fakes.prompt.Told.size(), 1u);
}

std::string NameOf(const ::testing::TestParamInfo<Since>& info) {
  // Indexed by the enumerator's value, so the names must keep the order of Since, and a new case
  // needs its name at the same position.
  constexpr const char* kNames[] = {"ThePartitionMoved",    "AnotherPartitionHasItsNumber",
                                    "LessFreeSpaceAfterIt", "AHibernationPartitionOnTheDisk",
                                    "TheGiveBackMalformed", "NoGiveBackNoted"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Cases, FinishDeleteNotOffered,
                         ::testing::Values(Since::ThePartitionMoved,
                                           Since::AnotherPartitionHasItsNumber,
                                           Since::LessFreeSpaceAfterIt,
                                           Since::AHibernationPartitionOnTheDisk,
                                           Since::TheGiveBackMalformed, Since::NoGiveBackNoted),
                         NameOf);

}  // namespace
}  // namespace hibernest::testing
