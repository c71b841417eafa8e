// The note of a change in progress: written before and after each step of a workflow, removed at
// its end, and told at the next start when a run was cut off in the middle.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/ChangeNote.h"
#include "app/CommandLineMode.h"
#include "app/JsonText.h"
#include "app/tests/WorkflowFixture.h"

namespace hibernest::testing {
namespace {

TEST(ChangeNote, ReadsBackWhatItWroteAndTellsHowFarTheChangeGot) {
  ChangeNote note{"/dev/sda",
                  "Create",
                  "of a 2048 MB hibernation partition",
                  {"shrank partition 3 by 2048 MB"},
                  "creating the 2048 MB hibernation partition",
                  "Create again to finish it."};
  EXPECT_EQ(ChangeNote::Parse(note.Text()), note);
  note.GiveBackTo = ChangeNote::GiveBack{2, 105906176, 48};
  note.Seen = ChangeNote::DiskSeen{"0x1234abcd", 17179869184};
  EXPECT_EQ(ChangeNote::Parse(note.Text()), note);
  // A disk seen that is not an identity and a whole number is none.
  for (const char* seen : {"0x1234abcd", " 17179869184", "0x1234abcd ", "0x1234abcd -1",
                           "0x1234abcd 12 bytes", "a b 12"}) {
    const auto parsed =
        ChangeNote::Parse("disk: /dev/sda\nchange: Create\ndisk seen: " + std::string(seen) + "\n");
    ASSERT_TRUE(parsed) << seen;
    EXPECT_FALSE(parsed->Seen) << seen;
  }
  EXPECT_EQ(note.Told(1),
            "The last Create of a 2048 MB hibernation partition on Disk 1 (/dev/sda) was cut off "
            "before it ended. Done by then: shrank partition 3 by 2048 MB. Cut off while creating "
            "the 2048 MB hibernation partition. Create again to finish it.");

  // A line break in a value cannot make a key of its own.
  note.DrivePath = "/tmp/a\ndone: deleted partition 1.img";
  const auto parsed = ChangeNote::Parse(note.Text());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->Done, note.Done);
  EXPECT_EQ(parsed->DrivePath, "/tmp/a done: deleted partition 1.img");

  for (const char* none : {"", "garbage\n", "change: Create\n", "disk: /dev/sda\n"}) {
    EXPECT_FALSE(ChangeNote::Parse(none)) << none;
  }
}

class ChangeNoteWorkflow : public WorkflowsTest {
 protected:
  // A full disk of three partitions whose last one shrinks, then room for the create.
  void FullDisk() {
    auto& disk = AddDisk(0);
    disk.Size = 300 * 1024 * kMB;
    disk.AddPartition(100 * 1024 + 1, 100 * 1024);
    disk.AddPartition(200 * 1024 + 1, 100 * 1024 - 2);
    interpreter->Answer = [this](const Lines& s) -> std::uint32_t {
      if (s[2].rfind("shrink", 0) == 0) {
        shrunk = true;
        return 0;
      }
      if (Verb(s).rfind("create partition primary", 0) == 0 && shrunk) {
        Created(0, 250 * 1024, 2048, true, 4);
        return 0;
      }
      return InterpreterNoRoom;
    };
  }
  // Ticks the workflow until `until` holds, then closes the window as a power cut would end it.
  void CutWhen(const std::function<bool()>& until) {
    for (int tick = 0; tick < 100 && !until(); ++tick) {
      form->CreateTimer.Fire();
      form->DeleteTimer.Fire();
      if (form->ExecuteStatus == 1) {
        fakes.dispatcher->RunUntil([this] { return form->ExecuteStatus != 1; });
      }
    }
    ASSERT_TRUE(until());
    form->FormClose();
    form.reset();
  }
  // Deletes disk 0's hibernation partition, and cuts the run at `step` with `status`.
  void CutADelete(std::int32_t step, std::int32_t status) {
    interpreter->Answer = [this](const Lines& s) -> std::uint32_t {
      if (Has(s, "delete partition")) Drive(0).Layout.Entries.pop_back();
      return 0;
    };
    OpenWith();
    form->DeleteButton.Click();
    CutWhen([this, step, status] {
      return form->ExecuteStep == step && form->ExecuteStatus == status;
    });
  }
  bool shrunk = false;
};

TEST_F(ChangeNoteWorkflow, ACreateNotesEachStepAndRemovesTheNoteAtItsEnd) {
  FullDisk();
  OpenWith();
  form->PartSizeComboBox.ItemIndex = 0;
  form->CreateButton.Click();
  ASSERT_GT(RunToEnd(), 0);
  EXPECT_EQ(form->StatusText, "Creating.....Done.");
  EXPECT_EQ(fakes.changes.Note, "");
  EXPECT_EQ(fakes.changes.Clears, 1);
  // Each note names the disk; the last before the end holds the shrink as done.
  ASSERT_GE(fakes.changes.Written.size(), 4u);
  const auto last = ChangeNote::Parse(fakes.changes.Written.back());
  ASSERT_TRUE(last);
  EXPECT_EQ(last->DrivePath, fakes.disks.DrivePath(0));
  EXPECT_EQ(last->Done, Lines{"shrank partition 3 by 2048 MB"});
  EXPECT_EQ(last->Doing, "creating the 2048 MB hibernation partition");
}

TEST_F(ChangeNoteWorkflow, ACreateCutAfterItsShrinkIsToldAtTheNextStartUntilAChangeEnds) {
  FullDisk();
  OpenWith();
  form->PartSizeComboBox.ItemIndex = 0;
  form->CreateButton.Click();
  CutWhen([this] { return form && shrunk && form->ExecuteStatus == 0; });

  OpenWith();
  const std::string told =
      "The last Create of a 2048 MB hibernation partition on Disk 0 (" + fakes.disks.DrivePath(0) +
      ") was cut off before it ended. Done by then: shrank partition 3 by 2048 MB. Create again "
      "to finish it.";
  EXPECT_EQ(form->InterruptedChange, told);
  EXPECT_EQ(LogLines("InterruptedChange=").back(), "InterruptedChange=" + told);
  form->TellStartNews();
  ASSERT_EQ(fakes.prompt.Told.size(), 1u);
  EXPECT_EQ(fakes.prompt.Told[0].second, told);
  form.reset();
  // Each window detaches the loop it ran on when it closes: every command line gets a new one.
  const auto runCommandLine = [this](const CommandLineRequest& request, std::ostream& out,
                                     std::ostream& err) {
    fakes.dispatcher = std::make_shared<LoopDispatcher>();
    platform.dispatcher = fakes.dispatcher;
    return RunCommandLine(platform, *fakes.dispatcher, request, {}, out, err);
  };

  // The command line says it before anything else, --list --json and --check carry it.
  interpreter->ScriptPath = fakes.scripts.PrivateFolder(fakes.process.TempPath()) + kScriptFileName;
  for (const auto action : {CommandLineRequest::Action::List, CommandLineRequest::Action::Check}) {
    CommandLineRequest request;
    request.What = action;
    request.Json = true;
    std::ostringstream out, err;
    runCommandLine(request, out, err);
    EXPECT_EQ(err.str(), "hibernest: " + told + "\n");
    const std::string key = action == CommandLineRequest::Action::List
                                ? "\"interruptedChange\":" + JsonString(told)
                                : "{\"name\":\"lastChange\",\"answer\":\"no\"";
    EXPECT_NE(out.str().find(key), std::string::npos) << out.str();
  }

  // Create again: the space the shrink made takes the partition, and the note is gone.
  CommandLineRequest create;
  create.What = CommandLineRequest::Action::Create;
  std::ostringstream out, err;
  EXPECT_EQ(runCommandLine(create, out, err), 0) << err.str();
  EXPECT_EQ(fakes.changes.Note, "");
  OpenWith();
  EXPECT_EQ(form->InterruptedChange, "");
}

// A delete cut after its table write is finished by the next start: cut once its step's end is
// noted, or cut right after the write, before that (step 4, delete, ended).
struct DeleteCut {
  const char* what;
  std::int32_t step;  // the workflow's step and status at the cut
  std::int32_t status;
  const char* sofar;  // how far the start says it got
};

class DeleteCutWorkflow : public ChangeNoteWorkflow,
                          public ::testing::WithParamInterface<DeleteCut> {};

TEST_P(DeleteCutWorkflow, ADeleteCutBeforeItsGiveBackIsFinishedAtTheNextStart) {
  const DeleteCut& c = GetParam();
  auto& disk = AddDisk(0);
  disk.AddPartition(100 * 1024 + 1, 2048, 0x84);
  CutADelete(c.step, c.status);
  // The note names the partition that takes the space, as data, before the step that deletes.
  const auto cut = ChangeNote::Parse(fakes.changes.Note);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->GiveBackTo, (ChangeNote::GiveBack{1, kMB, 2048}));

  // The next start, a program of its own with a loop of its own.
  fakes.dispatcher = std::make_shared<LoopDispatcher>();
  platform.dispatcher = fakes.dispatcher;
  OpenWith();
  EXPECT_EQ(form->InterruptedChange,
            "The last Delete of the hibernation partition (partition 2, 2048 MB) on Disk 0 (" +
                fakes.disks.DrivePath(0) + ") was cut off before it ended. " + c.sofar +
                " Delete again to finish it: that gives the 2048 MB back to partition 1.");
  fakes.prompt.Answers = {PromptAnswer::Yes};
  form->TellStartNews();
  ASSERT_GT(RunToEnd(), 0);
  EXPECT_EQ(form->StatusText, "Deleting.....Done.");
  EXPECT_EQ(interpreter->Scripts.back(),
            (Lines{"select disk 0", "select partition 1", "extend size=2048", "exit"}));
  EXPECT_EQ(fakes.changes.Note, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, DeleteCutWorkflow,
    ::testing::Values(DeleteCut{"EndNoted", 3, 0, "Done by then: deleted partition 2."},
                      DeleteCut{"RightAfterTheWrite", 4, 2,
                                "Done by then: nothing. Cut off while deleting "
                                "partition 2."}),
    [](const auto& cut) { return std::string(cut.param.what); });

// Disks are numbered as they are found, and an image can be named by another path: at the next
// start the note's path may name another disk, and its disk may have another path. The note
// follows the table and size the change saw, and is never told of (above all, no give-back is
// offered on) another disk, nor of either of two disks alike.
TEST_F(ChangeNoteWorkflow, ANoteFollowsItsDiskAndIsNeverToldOfAnother) {
  AddDisk(0).AddPartition(100 * 1024 + 1, 2048, 0x84);
  Drive(0).Layout.MbrSignature = 0x1234abcd;
  AddDisk(1).Layout.MbrSignature = 0x9999;
  CutADelete(3, 0);
  const std::string noteAsCut = fakes.changes.Note;
  const auto cut = ChangeNote::Parse(noteAsCut);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->Seen, (ChangeNote::DiskSeen{"0x1234abcd", 256ull * 1024 * kMB}));

  const FakeDiskDevices::Disk asCut = Drive(0), other = Drive(1);
  const auto intoDisk1 = [&asCut](FakeDiskDevices::Disk& d) { d = asCut, d.Number = 1; };
  const auto anotherTable = [](FakeDiskDevices::Disk& d) { d.Layout.MbrSignature = 0x5678; };
  const auto keep = [](FakeDiskDevices::Disk&) {};
  const struct {
    const char* what;
    const char* notePath;  // the path the note names, when not the cut disk's
    std::function<void(FakeDiskDevices::Disk&)> disk0, disk1;
    std::int32_t toldOn;  // -1: not told
    std::string logged;
  } starts[] = {
      {"its image named by another path", "/img/../img/a.img", keep, keep, 0,
       "/img/../img/a.img is " + fakes.disks.DrivePath(0) + " now"},
      {"the two disks found the other way round", nullptr, anotherTable, intoDisk1, 1,
       fakes.disks.DrivePath(1) + " now"},
      {"another table at its path", nullptr, anotherTable, keep, -1,
       fakes.disks.DrivePath(0) +
           " holds another table now (0x00005678, the change's was 0x1234abcd)"},
      {"another size at its path", nullptr, [](auto& d) { d.Size += kMB; }, keep, -1,
       fakes.disks.DrivePath(0) +
           " is another size now (274878955520 bytes, the change's disk was 274877906944)"},
      {"two disks alike, neither at its path", "/img/gone.img", keep, intoDisk1, -1,
       "two disks have the table and size of /img/gone.img; neither is told"},
  };
  for (const auto& start : starts) {
    SCOPED_TRACE(start.what);
    Drive(0) = asCut;
    Drive(1) = other;
    start.disk0(Drive(0));
    start.disk1(Drive(1));
    fakes.changes.Note = noteAsCut;
    if (start.notePath != nullptr) {
      ChangeNote moved = *cut;
      moved.DrivePath = start.notePath;
      fakes.changes.Note = moved.Text();
    }
    fakes.prompt.Questions.clear();
    fakes.prompt.Told.clear();
    fakes.dispatcher = std::make_shared<LoopDispatcher>();
    platform.dispatcher = fakes.dispatcher;
    OpenWith();
    const auto logged = LogLines("InterruptedChange: ");
    ASSERT_FALSE(logged.empty());
    EXPECT_NE(logged.back().find(start.logged), std::string::npos) << logged.back();
    form->TellStartNews();
    if (start.toldOn < 0) {
      EXPECT_EQ(form->InterruptedChange, "");
      EXPECT_TRUE(fakes.prompt.Questions.empty());
      EXPECT_TRUE(fakes.prompt.Told.empty());
    } else {
      const std::string disk =
          "Disk " + std::to_string(start.toldOn) + " (" + fakes.disks.DrivePath(start.toldOn) + ")";
      EXPECT_NE(form->InterruptedChange.find(disk), std::string::npos) << form->InterruptedChange;
      EXPECT_EQ(fakes.prompt.Questions.size(), 1u) << "the give-back is offered";
    }
    form.reset();
  }
}

// With no partition in front to take the space, the delete's one step is all of it: cut right
// after its write, the start says nothing is left, never "Delete again" with nothing to delete.
TEST_F(ChangeNoteWorkflow, ADeleteOfOneStepCutAfterItsWriteIsToldAsDone) {
  fakes.disks.AddFixedDisk(0).AddPartition(1, 2048, 0x84);
  CutADelete(4, 2);
  OpenWith();
  EXPECT_EQ(form->InterruptedChange,
            "The last Delete of the hibernation partition (partition 1, 2048 MB) on Disk 0 (" +
                fakes.disks.DrivePath(0) +
                ") was cut off before it ended. Done by then: nothing. Cut off while deleting "
                "partition 1. The hibernation partition is gone, and nothing else was to be done.");
}

TEST_F(ChangeNoteWorkflow, ANoteOfAnotherDiskIsNotToldAndOneThatCannotBeKeptStopsNothing) {
  fakes.changes.Note = ChangeNote{"/dev/elsewhere", "Create", "", {}, "", ""}.Text();
  FullDisk();
  OpenWith();
  EXPECT_EQ(form->InterruptedChange, "");

  fakes.changes.Failure =
      "cannot write /var/lib/hibernest/change-in-progress: Read-only file system";
  form->PartSizeComboBox.ItemIndex = 0;
  form->CreateButton.Click();
  ASSERT_GT(RunToEnd(), 0);
  EXPECT_EQ(form->StatusText, "Creating.....Done.");
  EXPECT_EQ(LogLines("ChangeNote=").front(), "ChangeNote=not kept (" + fakes.changes.Failure + ")");
}

// A disk whose two partition table copies stand apart is told wherever the start speaks of a
// change cut off, in the same message as one, and a sound inventory tells nothing.
TEST_F(ChangeNoteWorkflow, TwoTableCopiesApartAreToldWhereTheStartSpeaks) {
  AddDisk(0);
  fakes.disks.AddFixedDisk(1, PartitionStyleGpt).AddGptPartition(1, 1024, kBasicData);
  const std::string damage =
      "the two copies of the partition table list different partitions; the disk reads as the "
      "first";
  const std::string told = "Disk 1 (" + fakes.disks.DrivePath(1) + "): " + damage +
                           ". A table write that is cut off leaves a disk so; nothing else was "
                           "found wrong. The next Create or Delete on this disk writes both "
                           "copies again.";
  const ChangeNote note{fakes.disks.DrivePath(0), "Create", "", {}, "", ""};
  const auto startWith = [&](bool apart, bool cutOff) {
    Drive(1).Layout.TableDamage = apart ? damage : "";
    fakes.changes.Note = cutOff ? note.Text() : "";
  };
  using Action = CommandLineRequest::Action;
  struct Surface {
    const char* what;
    Action action;
    bool json;
    std::string saysApart;  // in standard output
    std::string disk1;      // where disk 1 begins there: it is said of disk 1 alone
  };
  const Surface surfaces[] = {
      {"--list --json", Action::List, true,
       "\"tableDamage\":" + JsonString(damage) + ",\"partitions\":[", "{\"index\":1,"},
      {"--list", Action::List, false, "\nTableDamage=" + damage + "\n", "DiskIndex=1\n"},
      {"--check --json", Action::Check, true,
       "{\"name\":\"tableCopies\",\"answer\":\"no\",\"required\":false,\"detail\":" +
           JsonString(told),
       ""},
      {"--check", Action::Check, false,
       "[no]      The partition table's two copies agree (for information): " + told + "\n", ""},
      {"--delete", Action::Delete, false, "", ""},
      {"--create", Action::Create, false, "", ""},
  };
  for (const Surface& surface : surfaces) {
    SCOPED_TRACE(surface.what);
    for (const bool apart : {true, false}) {
      startWith(apart, true);
      CommandLineRequest request;
      request.What = surface.action;
      request.Json = surface.json;
      // Each run as a program of its own: a new loop, and no instance before it.
      fakes.dispatcher = std::make_shared<LoopDispatcher>();
      platform.dispatcher = fakes.dispatcher;
      fakes.instances.Held.clear();
      std::ostringstream out, err;
      RunCommandLine(platform, *fakes.dispatcher, request, {}, out, err);
      // One line each, the change cut off first, before anything the action says.
      const std::string news =
          "hibernest: " + note.Told(0) + "\n" + (apart ? "hibernest: " + told + "\n" : "");
      EXPECT_EQ(err.str().substr(0, news.size()), news) << err.str();
      EXPECT_EQ(err.str().find("Disk 1 ("), apart ? news.find("Disk 1 (") : std::string::npos);
      if (surface.saysApart.empty()) continue;
      const std::size_t said = out.str().find(surface.saysApart);
      EXPECT_EQ(said != std::string::npos, apart) << out.str();
      if (apart) {
        EXPECT_EQ(out.str().rfind(surface.saysApart), said) << "said once";
        EXPECT_LT(out.str().find(surface.disk1), said);
      }
      for (const char* key : {"tableDamage", "TableDamage", "tableCopies", "two copies"}) {
        EXPECT_TRUE(apart || out.str().find(key) == std::string::npos) << key << out.str();
      }
    }
  }

  // The window tells it once it stands: with a change cut off in one message.
  const std::pair<std::string, std::string> apartAndCutOff{"A change was cut off",
                                                           note.Told(0) + "\n\n" + told};
  const std::pair<std::string, std::string> apartOnly{"A partition table's two copies differ",
                                                      told};
  struct Start {
    bool apart, cutOff;
    std::vector<std::pair<std::string, std::string>> told;
  };
  for (const Start& start : {Start{true, true, {apartAndCutOff}}, Start{true, false, {apartOnly}},
                             Start{false, false, {}}}) {
    startWith(start.apart, start.cutOff);
    fakes.prompt.Told.clear();
    OpenWith().TellStartNews();
    EXPECT_EQ(fakes.prompt.Told, start.told) << start.apart << start.cutOff;
  }
}

}  // namespace
}  // namespace hibernest::testing
