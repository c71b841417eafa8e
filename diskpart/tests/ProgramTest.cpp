// The program's edge: its command line, a script that runs whole or not at
// all and stops at the first failure, and a person at a terminal whose session
// goes on after a failure. Fake ports; scripts in a scratch file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "diskpart/Messages.h"
#include "diskpart/Program.h"
#include "platform/fake/FakeCommandConsole.h"
#include "platform/fake/FakeFileSystems.h"
#include "platform/fake/FakePartitionTables.h"

namespace hibernest {
namespace {

using Tables = FakePartitionTables;

TEST(ProgramOptionsTest, TheCommandLineNamesScriptDrivesAndBackupFolder) {
  const ProgramOptions full =
      ProgramOptions::Parse({"/S", "/tmp/DPINPUT.TXT", "--disk", "a.img", "--removable-disk=b.img",
                             "--backup-dir", "/tmp/b"},
                            "/env/backups");
  EXPECT_EQ(full.Error, "");
  EXPECT_EQ(full.ScriptPath, "/tmp/DPINPUT.TXT");
  EXPECT_EQ(full.Drives, (std::vector<ListedDrive>{{"a.img", false}, {"b.img", true}}));
  EXPECT_EQ(full.BackupFolder, "/tmp/b");
  // The folder from the command line comes first, then the one from the environment, which is the
  // second argument, and last the built-in default.
  EXPECT_EQ(ProgramOptions::Parse({}, "/env/backups").BackupFolder, "/env/backups");
  EXPECT_EQ(ProgramOptions::Parse({}, "").BackupFolder, "/var/lib/hibernest/backups");
  EXPECT_EQ(ProgramOptions::Parse({"/s", "x"}, "").ScriptPath, "x");
  EXPECT_TRUE(ProgramOptions::Parse({"--help"}, "").Help);
  // The value of a disk is its number, identifier and size, and that of a partition is its disk,
  // number and a third value, all joined by colons. An option takes its value from the next
  // argument or after an equals sign.
  const ProgramOptions scanned =
      ProgramOptions::Parse({"--expect-disk", "1:0x1234abcd:1048576", "--expect-partition=1:5:2048",
                             "--expect-disk", "0:6A8F3C1E-2B4D-4E5F-8A9B-0C1D2E3F4A5B:0"},
                            "");
  EXPECT_EQ(scanned.Error, "");
  EXPECT_EQ(scanned.Expected.Disks,
            (std::vector<ScannedDisk>{{1, "0x1234abcd", 1048576},
                                      {0, "6A8F3C1E-2B4D-4E5F-8A9B-0C1D2E3F4A5B", 0}}));
  EXPECT_EQ(scanned.Expected.Partitions, (std::vector<ScannedPartition>{{1, 5, 2048}}));
  // Parse reports a mistake through Error and does not throw. The list covers missing and empty
  // values, options or drives given twice, too few or too many fields, negative numbers, and a
  // number too large for 64 bits.
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{"/S"},
                                             {"/S", "a", "/S", "b"},
                                             {"--backup-dir"},
                                             {"--backup-dir="},
                                             {"extra"},
                                             {"--disk"},
                                             {"--disk", "a", "--disk", "a"},
                                             {"--expect-disk"},
                                             {"--expect-disk", "1:0x1234abcd"},
                                             {"--expect-disk", "1::100"},
                                             {"--expect-disk", "-1:none:100"},
                                             {"--expect-disk", "1:none:100:7"},
                                             {"--expect-disk=x:none:100"},
                                             {"--expect-partition", "1:2:-5"},
                                             {"--expect-partition", "1:2:99999999999999999999"}}) {
    EXPECT_NE(ProgramOptions::Parse(bad, "").Error, "") << bad.front();
  }
}

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() {
    PartitionTable gpt = Tables::Gpt(64);
    Tables::AddPartition(gpt, 1, PartitionRole::Primary, 1, 8);
    tables.AddDisk(gpt);
    options.ScriptPath = script;
  }
  ~ProgramTest() override { std::remove(script.c_str()); }

  int RunScript(const std::string& text) {
    // The temporary stream closes the file at the end of the statement, before the program opens
    // it.
    std::ofstream(script, std::ios::binary) << text;
    return RunDiskPart(options, tables, files, console);
  }

  // ctest runs each test as its own process, side by side: one file per test.
  std::string script = ::testing::TempDir() + "/diskpart-program-test-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                       std::to_string(getpid()) + ".txt";
  ProgramOptions options;
  FakePartitionTables tables;
  FakeFileSystems files;
  FakeCommandConsole console;
};

TEST_F(ProgramTest, AScriptRunsUpToItsFirstFailureAndEndsWithItsStatus) {
  // The list command stands between the two create commands, so the first is already written when
  // the second fails, and it stays. The last line is never run. The lines end in CR LF, which must
  // not become part of a value.
  const int status = RunScript(
      "select disk 0\r\ncreate partition primary size=4\r\nlist partition\r\n"
      "create partition primary size=400\r\nset id=D3BFE2DE-3DAF-11DF-BA40-E3A556D89593\r\n");
  EXPECT_EQ(status, InterpreterNoRoom);
  EXPECT_EQ(tables.Writes.size(), 1u);
  // Compares only the text before the listing, which starts with "Disk 0: ", so that changes to
  // the layout of the list do not break this test.
  EXPECT_EQ(console.Out.substr(0, console.Out.find("Disk 0: ")),
            "Disk 0 is selected: /images/disk0.img, GPT, 64 MB.\n"
            "Saved the partition table of disk 0 to /backups/disk0-1 before changing it.\n"
            "Created partition 2: primary, 4 MB at 9 MB; it is selected.\n");
  // Partition 1 ends at 9 MB and the new one at 13 MB. The end of the disk is kept for the backup
  // GPT, so the last MB boundary is at 63 MB, and 63 - 13 gives the 50 MB in the message.
  EXPECT_EQ(console.Error,
            "hibernest-diskpart: line 4: create partition primary size=400: no free region of "
            "disk 0 holds 400 MB at a 1 MB boundary; the largest holds 50 MB\n");
}

// A partition is created with the type the next line gives it, in one write:
// a power cut never leaves it with the type it was created with. When a later
// edit of the group fails, none of them is written and none is told as done.
TEST_F(ProgramTest, TableEditsThatFollowOneAnotherAreWrittenAsOneTable) {
  const std::string createHibernation =
      "select disk 0\ncreate partition primary size=4\n"
      "set id=D3BFE2DE-3DAF-11DF-BA40-E3A556D89593\nexit\n";
  ASSERT_EQ(RunScript(createHibernation), InterpreterSuccess) << console.Error;
  ASSERT_EQ(tables.Writes.size(), 1u);
  ASSERT_EQ(tables.Writes[0].Edits.size(), 2u);
  EXPECT_EQ(tables.Writes[0].Edits[0].Kind, TableEditKind::Add);
  EXPECT_EQ(tables.Writes[0].Edits[1].Kind, TableEditKind::Retype);
  EXPECT_EQ(tables.Disks[0].Table->Find(2)->TypeGuid,
            *Guid::Parse("D3BFE2DE-3DAF-11DF-BA40-E3A556D89593"));
  EXPECT_EQ(console.Out,
            "Disk 0 is selected: /images/disk0.img, GPT, 64 MB.\n"
            "Saved the partition table of disk 0 to /backups/disk0-1 before changing it.\n"
            "Created partition 2: primary, 4 MB at 9 MB; it is selected.\n"
            "Partition 2 has the type D3BFE2DE-3DAF-11DF-BA40-E3A556D89593 now.\n"
            "Leaving at exit.\n");

  // Starts with empty output but keeps the tables, so the count of writes goes on from the one
  // made above.
  console = FakeCommandConsole();
  const PartitionTable before = *tables.Disks[0].Table;
  // 0c is a well-formed type, so the script passes the parser and fails only when it meets a GPT
  // disk, hence not a syntax error. The create before it is in the same group and is dropped with
  // it, which is why the output mentions neither a backup nor a new partition.
  EXPECT_EQ(RunScript("select disk 0\ncreate partition primary size=4\nset id=0c\n"),
            InterpreterOtherFailure);
  EXPECT_EQ(tables.Writes.size(), 1u);
  EXPECT_EQ(*tables.Disks[0].Table, before);
  EXPECT_EQ(console.Out, "Disk 0 is selected: /images/disk0.img, GPT, 64 MB.\n");
  EXPECT_EQ(console.Error,
            "hibernest-diskpart: line 3: set id=0c: disk 0 is a GPT disk: its partition types are "
            "GUIDs (set id=GUID); the change of line 2 was not written either\n");
}

TEST_F(ProgramTest, AMalformedScriptRunsNothing) {
  EXPECT_EQ(RunScript("select disk 0\ncreate partition primary size=4\nformat fs=ntfs\n"),
            InterpreterSyntaxError);
  // The whole script is parsed before the first command runs, so even the two correct lines in
  // front did not read a disk.
  EXPECT_TRUE(tables.Calls.empty());
  EXPECT_EQ(console.Out, "");
  EXPECT_EQ(console.Error,
            "hibernest-diskpart: line 3: format fs=ntfs: expected a command: one of: select, "
            "create, set, shrink, extend, delete, list, exit, rem\n"
            "hibernest-diskpart: nothing was run\n");
}

TEST_F(ProgramTest, ExitEndsTheScriptWithSuccess) {
  // Disk 7 does not exist, so success also shows that nothing after exit was run.
  EXPECT_EQ(RunScript("select disk 0\nexit\nselect disk 7\n"), InterpreterSuccess);
  EXPECT_EQ(console.Out, "Disk 0 is selected: /images/disk0.img, GPT, 64 MB.\nLeaving at exit.\n");
}

TEST_F(ProgramTest, AMissingScriptAndABadCommandLineFailBeforeAnything) {
  options.ScriptPath = script + ".missing";
  EXPECT_EQ(RunDiskPart(options, tables, files, console), InterpreterOtherFailure);
  ProgramOptions bad = ProgramOptions::Parse({"--frobnicate"}, "");
  EXPECT_EQ(RunDiskPart(bad, tables, files, console), InterpreterSyntaxError);
  // Stands before the help run and covers the two failures above: neither touched a disk.
  EXPECT_TRUE(tables.Calls.empty());
  ProgramOptions help = ProgramOptions::Parse({"--help"}, "");
  EXPECT_EQ(RunDiskPart(help, tables, files, console), InterpreterSuccess);
  for (const char* documented :
       {"select disk N", "select partition P", "create partition primary size=S",
        "create partition logical size=S", "set id=HH", "set id=GUID", "shrink desired=S",
        "extend size=S", "delete partition", "list disk", "list partition", "exit", "  7  ",
        "/var/lib/hibernest/backups", "dd if="}) {
    EXPECT_NE(console.Out.find(documented), std::string::npos) << documented;
  }
}

TEST_F(ProgramTest, StandardInputIsAScriptUnlessItIsATerminal) {
  // Without a script path the commands come from the console. It is not a terminal here, so the
  // rules of a script hold: list disk comes after the failure and its heading never appears.
  options.ScriptPath.reset();
  console.Input = {"select disk 0", "select partition 9", "list disk"};
  EXPECT_EQ(RunDiskPart(options, tables, files, console), InterpreterNoSuchDiskOrPartition);
  EXPECT_EQ(console.Out.find("Disk  Table"), std::string::npos);

  FakeCommandConsole person;
  person.Terminal = true;
  person.Input = {"select disk 0", "bogus", "select partition 9", "select partition 1"};
  EXPECT_EQ(RunDiskPart(options, tables, files, person), InterpreterSyntaxError);
  EXPECT_NE(person.Out.find("Partition 1 is selected"), std::string::npos);
  EXPECT_NE(person.Out.find("hibernest-diskpart> "), std::string::npos);
  EXPECT_NE(person.Error.find("line 3: select partition 9: disk 0 has no partition 9"),
            std::string::npos)
      << person.Error;
}

TEST(MessagesTest, TextFromAScriptIsShownSafely) {
  // Control characters become question marks, so text from a script cannot move the cursor or
  // clear the screen of a terminal. The printable rest of the escape sequence stays as plain text.
  EXPECT_EQ(Shown("a\x1b[2Jb\tc"), "a?[2Jb?c");
  EXPECT_EQ(Shown(std::string(300, 'x')).size(), 203u);
  EXPECT_EQ(SizeText(1048576), "1 MB");
  EXPECT_EQ(SizeText(1048576 + 524288), "1.50 MB");
  // 5243 bytes are slightly more than 0.005 MB, so rounding would give 1.01. The expected 1.00
  // shows that further digits are cut off, and the decimals show that the size is not a whole
  // number of MB.
  EXPECT_EQ(SizeText(1048576 + 5243), "1.00 MB");
}

}  // namespace
}  // namespace hibernest
