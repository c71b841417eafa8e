// The interpreter on fake tables and file systems: what each command changes,
// the order of its steps, the status of each failure, and that a failure
// writes nothing (or puts back what it changed). The fakes record every call.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "diskpart/Interpreter.h"
#include "platform/fake/FakeFileSystems.h"
#include "platform/fake/FakePartitionTables.h"

namespace hibernest {
namespace {

// File systems are measured in bytes and tables in 512-byte sectors, so each size here needs the
// constant of its side: 40 MB is 40 * kMB in a resize call but 40 * kSectors in a partition entry.
constexpr std::uint64_t kMB = 1048576;
constexpr std::uint64_t kSectors = 2048;
using Tables = FakePartitionTables;
using Calls = std::vector<std::string>;

// Sets the kind, name, size and minimum and leaves the rest of the volume at its defaults. Tests
// then change single fields, such as InUse or Clean, to set up one obstacle at a time.
FakeFileSystems::Volume Fs(FileSystemKind kind, const char* name, std::uint64_t bytes,
                           std::uint64_t minimum) {
  FakeFileSystems::Volume volume;
  volume.Kind = kind;
  volume.Name = name;
  volume.Bytes = bytes;
  volume.MinimumBytes = minimum;
  return volume;
}

// Every test gets its own instance, so the disks, volumes and selection start fresh in each test.
// Within one test they carry over from command to command, and many tests rely on that.
class InterpreterTest : public ::testing::Test {
 public:
  InterpreterTest() {
    // Disk 0: MBR, 256 MB: 1 ext4 1-65 MB, 2 extended 65-165 MB with 5 (66-86 MB)
    // and 6 (100-120 MB), 3 blank 165-185 MB; free from 185 MB.
    PartitionTable mbr = Tables::Mbr(256);
    Tables::AddPartition(mbr, 1, PartitionRole::Primary, 1, 64);
    Tables::AddPartition(mbr, 2, PartitionRole::Extended, 65, 100);
    Tables::AddPartition(mbr, 3, PartitionRole::Primary, 165, 20, 0x07);
    // A logical partition's boot record takes the megabyte before its data: for 5 that is 65 MB,
    // the start of the extended partition, and for 6 it is 99 MB. So 5 can grow from 86 to 99 MB,
    // not to 100.
    Tables::AddPartition(mbr, 5, PartitionRole::Logical, 66, 20);
    Tables::AddPartition(mbr, 6, PartitionRole::Logical, 100, 20);
    tables.AddDisk(mbr);
    // Disk 1: GPT, 128 MB: 1 NTFS 1-33 MB; free from 33 MB.
    PartitionTable gpt = Tables::Gpt(128);
    Tables::AddPartition(gpt, 1, PartitionRole::Primary, 1, 32);
    tables.AddDisk(gpt);
    // Volumes are found by image path and byte offset, so the 1 MB here must equal the start of
    // partition 1 in the table above. Partition 3 counts as blank because no volume is added at
    // 165 MB.
    ext4 = &files.Add("/images/disk0.img", 1 * kMB,
                      Fs(FileSystemKind::Ext, "ext4", 64 * kMB, 20 * kMB));
    ntfs = &files.Add("/images/disk1.img", 1 * kMB,
                      Fs(FileSystemKind::Ntfs, "ntfs", 32 * kMB, 10 * kMB));
  }

  // Takes lines that ParseLine accepts, because the parsed command is dereferenced right after the
  // check. The failures tested in this file are those of the interpreter, not of the parser.
  CommandResult Run(const std::string& line) {
    const ParsedLine parsed = ParseLine(line, 1);
    EXPECT_TRUE(parsed.Parsed) << line;
    return interpreter.Run(*parsed.Parsed);
  }
  // Runs every line but the last, which must succeed, and returns the last one's result.
  CommandResult After(const std::vector<std::string>& lines) {
    // The list must not be empty, since its last line is run separately. Selections made by an
    // earlier call still hold, so later calls often leave the select lines out.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      const CommandResult result = Run(lines[i]);
      EXPECT_TRUE(result.Ok()) << lines[i] << ": " << result.Reason;
    }
    // Clearing here leaves the calls of the last command alone in both lists. tables.Writes is not
    // cleared and keeps counting over the whole test, which is what the checks on its size and
    // emptiness rely on.
    tables.Calls.clear();
    files.Calls.clear();
    return Run(lines.back());
  }
  // Returns a reference into the fake, so it shows the table as it is now; a test that compares
  // before and after must take a copy. The disk must hold a table, and adding a disk may move the
  // tables and end earlier references.
  const PartitionTable& Table(int disk) { return *tables.Disks[disk].Table; }

  FakePartitionTables tables;
  FakeFileSystems files;
  FakeFileSystems::Volume* ext4 = nullptr;
  FakeFileSystems::Volume* ntfs = nullptr;
  // Declared after the two fakes because it is built from them: members are constructed in this
  // order and destroyed in reverse, so the fakes outlive the interpreter.
  Interpreter interpreter{tables, files};
};

TEST_F(InterpreterTest, SelectionNeedsADiskAndPartitionsThatExist) {
  struct Case {
    std::vector<std::string> lines;
    InterpreterExitStatus status;
  };
  // Disk 2 is the first number past the two that exist, and partition 4 is a free slot on disk 0.
  // In the sixth case disk 1 has a partition 1 as well, yet the delete fails: selecting a disk
  // drops the partition selection instead of carrying the number over. The last two cases select
  // an extended partition, which exists but is neither deleted nor given another id.
  const Case cases[] = {
      {{"select disk 2"}, InterpreterNoSuchDiskOrPartition},
      {{"select partition 1"}, InterpreterNoSuchDiskOrPartition},
      {{"select disk 0", "select partition 4"}, InterpreterNoSuchDiskOrPartition},
      {{"create partition primary size=1"}, InterpreterNoSuchDiskOrPartition},
      {{"select disk 0", "shrink desired=1"}, InterpreterNoSuchDiskOrPartition},
      {{"select disk 0", "select partition 1", "select disk 1", "delete partition"},
       InterpreterNoSuchDiskOrPartition},
      {{"select disk 0", "select partition 2", "delete partition"}, InterpreterOtherFailure},
      {{"select disk 0", "select partition 2", "set id=07"}, InterpreterOtherFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.back());
    // A new interpreter per case keeps one case's selection from satisfying the next. The fakes
    // are shared by all cases, which works because no case writes; the check after the loop
    // confirms it.
    Interpreter fresh(tables, files);
    for (std::size_t i = 0; i + 1 < c.lines.size(); ++i) {
      ASSERT_TRUE(fresh.Run(*ParseLine(c.lines[i], 1).Parsed).Ok());
    }
    const CommandResult result = fresh.Run(*ParseLine(c.lines.back(), 1).Parsed);
    EXPECT_EQ(result.Status, c.status);
    EXPECT_FALSE(result.Reason.empty());
  }
  EXPECT_TRUE(tables.Writes.empty());
  // A disk that does not open counts as no such disk. One that opens but yields no table, as set
  // up below, exists and so gets the other status.
  tables.Disks[1].Opens = false;
  EXPECT_EQ(Run("select disk 1").Status, InterpreterNoSuchDiskOrPartition);
  tables.Disks[1].Opens = true;
  tables.Disks[1].Table.reset();
  EXPECT_EQ(Run("select disk 1").Status, InterpreterOtherFailure);
}

TEST_F(InterpreterTest, CreateMakesTheFirstFitAndSelectsIt) {
  const CommandResult primary = After({"select disk 0", "create partition primary size=16"});
  ASSERT_TRUE(primary.Ok()) << primary.Reason;
  // The table is saved after it is read and before it is written, so a backup exists before the
  // first change. Number 4 is the one primary slot that 1, 2 and 3 leave free.
  EXPECT_EQ(tables.Calls, (Calls{"read 0", "backup 0", "write 0 add 4"}));
  const TablePartition& four = *Table(0).Find(4);
  EXPECT_EQ(four.StartSector, 185 * kSectors);
  EXPECT_EQ(four.SizeSectors, 16 * kSectors);
  EXPECT_EQ(four.MbrType, 0x83);
  EXPECT_EQ(interpreter.SelectedPartition(), 4);
  EXPECT_EQ(primary.Report.BackupPath, "/backups/disk0-1");

  // The second write to the same disk saves nothing more.
  const CommandResult logical = After({"create partition logical size=12"});
  ASSERT_TRUE(logical.Ok()) << logical.Reason;
  // Backups are made once per disk, before its first write, so the one from the first create still
  // covers this write and the report names no new path.
  EXPECT_EQ(tables.Calls, (Calls{"read 0", "write 0 add 7"}));
  EXPECT_EQ(logical.Report.BackupPath, "");
  // The gap runs from the end of 5 at 86 MB to the record of 6 at 99 MB, which is 13 MB. One goes
  // to the new boot record, so 12 MB fit exactly, at 87 to 99 MB. The number is 7 although the
  // partition lies between 5 and 6 on the disk.
  EXPECT_EQ(Table(0).Find(7)->StartSector, 87 * kSectors);  // record at 86 MB
  EXPECT_EQ(interpreter.SelectedPartition(), 7);

  const CommandResult gpt = After({"select disk 1", "create partition primary size=8"});
  ASSERT_TRUE(gpt.Ok()) << gpt.Reason;
  EXPECT_EQ(Table(1).Find(2)->StartSector, 33 * kSectors);
  EXPECT_EQ(Table(1).Find(2)->TypeGuid, *Guid::Parse("0FC63DAF-8483-4772-8E79-3D69D8477DE4"));
  // Disk 1 gets a backup of its own at its first write, although disk 0 was already saved by the
  // same interpreter.
  EXPECT_EQ(gpt.Report.BackupPath, "/backups/disk1-1");
}

TEST_F(InterpreterTest, CreateFailuresWriteNothing) {
  // The second argument limits the table to two entries. Both are used while most of the 64 MB is
  // free, so the failure comes from the entries and not from the space.
  PartitionTable full = Tables::Gpt(64, 2);
  Tables::AddPartition(full, 1, PartitionRole::Primary, 1, 1);
  Tables::AddPartition(full, 2, PartitionRole::Primary, 2, 1);
  tables.AddDisk(full);             // disk 2: every entry used
  tables.AddDisk(Tables::Raw(64));  // disk 3: no table
  tables.AddDisk(Tables::Mbr(64));  // disk 4: no extended partition
  struct Case {
    std::vector<std::string> lines;
    InterpreterExitStatus status;
    const char* reason;
  };
  // On disk 0 the free space from 185 to 256 MB is 71 MB, one less than the 72 asked for, and the
  // reason names that figure. A logical partition of 50 MB would fit there too, but it must lie
  // inside the extended partition, where the largest place is 121 to 165 MB, or 44 MB.
  const Case cases[] = {
      {{"select disk 0", "create partition primary size=72"}, InterpreterNoRoom, "71 MB"},
      {{"select disk 0", "create partition logical size=50"},
       InterpreterNoRoom,
       "inside the extended"},
      {{"select disk 1", "create partition logical size=1"}, InterpreterOtherFailure, "GPT"},
      {{"select disk 2", "create partition primary size=1"}, InterpreterNoRoom, "all 2 entries"},
      {{"select disk 3", "create partition primary size=1"},
       InterpreterOtherFailure,
       "no partition table"},
      {{"select disk 4", "create partition logical size=1"}, InterpreterNoRoom, "no extended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.back());
    const CommandResult result = After(c.lines);
    EXPECT_EQ(result.Status, c.status);
    EXPECT_NE(result.Reason.find(c.reason), std::string::npos) << result.Reason;
  }
  PartitionTable slots = Tables::Mbr(64);
  // Four primary partitions fill all four MBR slots and end at 5 MB, so here too the numbers run
  // out before the space does. This becomes disk 5, after the three added above.
  for (int n = 1; n <= 4; ++n) Tables::AddPartition(slots, n, PartitionRole::Primary, n, 1);
  tables.AddDisk(slots);
  EXPECT_EQ(After({"select disk 5", "create partition primary size=1"}).Status, InterpreterNoRoom);
  EXPECT_TRUE(tables.Writes.empty());
  // Room is checked before the table is saved, so a create that cannot succeed leaves no backup
  // behind either.
  for (const FakePartitionTables::Disk& disk : tables.Disks) EXPECT_EQ(disk.Backups, 0);
}

TEST_F(InterpreterTest, WriteFailuresBecomeTheirStatuses) {
  struct Case {
    TableFailure failure;
    InterpreterExitStatus status;
  };
  // A refused write and a failed one share a status, while a table that changed in the meantime
  // counts as another failure.
  const Case cases[] = {{TableFailure::InUse, InterpreterInUse},
                        {TableFailure::WriteFailed, InterpreterWriteFailed},
                        {TableFailure::Refused, InterpreterWriteFailed},
                        {TableFailure::Changed, InterpreterOtherFailure}};
  for (const Case& c : cases) {
    tables.Disks[0].WriteFailure = c.failure;
    EXPECT_EQ(After({"select disk 0", "create partition primary size=1"}).Status, c.status);
  }
  tables.Disks[0].WriteFailure = TableFailure::None;
  tables.Disks[1].BackupFails = true;
  const CommandResult unsaved = After({"select disk 1", "create partition primary size=1"});
  EXPECT_EQ(unsaved.Status, InterpreterOtherFailure);
  EXPECT_NE(unsaved.Reason.find("could not be saved"), std::string::npos);
  // A backup that fails ends the command before any write call, since the change could then not be
  // undone from a saved table.
  EXPECT_EQ(tables.Calls, (Calls{"read 1", "backup 1"}));
  // The four failed writes to disk 0 above are not counted in Writes, so it is still empty here.
  EXPECT_TRUE(tables.Writes.empty());
}

TEST_F(InterpreterTest, SetIdTakesTheFormOfTheDisksStyle) {
  EXPECT_EQ(After({"select disk 0", "select partition 5", "set id=84 override"}).Status,
            InterpreterSuccess);
  EXPECT_EQ(Table(0).Find(5)->MbrType, 0x84);
  // The id is read as hexadecimal with or without the 0x prefix, so this names the type the
  // partition already has. The command then succeeds after the read alone, with no write.
  const CommandResult again = After({"set id=0x84"});
  EXPECT_TRUE(again.Ok());
  EXPECT_TRUE(again.Report.AlreadySo);
  EXPECT_EQ(tables.Calls, (Calls{"read 0"}));
  // An MBR entry takes a one-byte type and a GPT entry a GUID. The wrong form for the disk's style
  // is refused, here and in the opposite direction below.
  EXPECT_EQ(Run("set id=D3BFE2DE-3DAF-11DF-BA40-E3A556D89593").Status, InterpreterOtherFailure);

  const Guid rapidStart = *Guid::Parse("D3BFE2DE-3DAF-11DF-BA40-E3A556D89593");
  EXPECT_TRUE(
      After({"select disk 1", "select partition 1", "set id=D3BFE2DE-3DAF-11DF-BA40-E3A556D89593"})
          .Ok());
  EXPECT_EQ(Table(1).Find(1)->TypeGuid, rapidStart);
  EXPECT_EQ(Run("set id=84 override").Status, InterpreterOtherFailure);
  // One write per disk: neither the repeated id nor the two ids of the wrong form reached the
  // table.
  EXPECT_EQ(tables.Writes.size(), 2u);
}

TEST_F(InterpreterTest, ShrinkChecksTheFileSystemShrinksItThenThePartition) {
  const CommandResult result = After({"select disk 0", "select partition 1", "shrink desired=24"});
  ASSERT_TRUE(result.Ok()) << result.Reason;
  // Every check comes before the first change: use, kind, consistency, then the minimum size. 64
  // MB less 24 gives the 40 MB asked of the resize. The second probe measures the file system
  // again after the resize, and the settled call comes last.
  EXPECT_EQ(files.Calls, (Calls{"use 1", "probe 1", "check 1", "minimum 1",
                                "resize 1 " + std::to_string(40 * kMB), "probe 1", "settled 1"}));
  EXPECT_EQ(tables.Calls, (Calls{"read 0", "backup 0", "write 0 resize 1"}));
  // The start must stay where it is, because the file system begins there; shrinking moves the end
  // alone.
  EXPECT_EQ(Table(0).Find(1)->StartSector, 1 * kSectors);
  EXPECT_EQ(Table(0).Find(1)->SizeSectors, 40 * kSectors);
  EXPECT_EQ(result.Report.ChangedBytes, 24 * kMB);
  EXPECT_TRUE(result.Report.FileSystemResized);
}

TEST_F(InterpreterTest, ShrinkFailuresLeaveTheDiskAsItWas) {
  struct Case {
    const char* what;
    std::string line;
    std::function<void(InterpreterTest&)> arrange;
    InterpreterExitStatus status;
    const char* reason;
  };
  // The partition and its file system are both 64 MB with a minimum of 20. Shrinking by 64 would
  // leave nothing, and shrinking by 45 would leave 19 MB, one below the minimum.
  const Case cases[] = {
      {"in use", "shrink desired=8", [](InterpreterTest& t) { t.ext4->InUse = "mounted on /mnt"; },
       InterpreterInUse, "mounted on /mnt"},
      {"too much", "shrink desired=64", [](InterpreterTest&) {}, InterpreterCannotResize,
       "cannot be shrunk by 64 MB"},
      {"below the minimum", "shrink desired=45", [](InterpreterTest&) {}, InterpreterCannotResize,
       "needs at least 20 MB"},
      {"not clean", "shrink desired=8", [](InterpreterTest& t) { t.ext4->Clean = false; },
       InterpreterCannotResize, "does not pass its check"},
      {"no file system", "shrink desired=8", [](InterpreterTest& t) { t.files.Volumes.clear(); },
       InterpreterCannotResize, "holds no file system"},
      {"another file system", "shrink desired=8",
       [](InterpreterTest& t) {
         t.ext4->Kind = FileSystemKind::Other;
         t.ext4->Name = "vfat";
       },
       InterpreterCannotResize, "holds vfat"},
      {"the tool fails", "shrink desired=8", [](InterpreterTest& t) { t.ext4->ResizeFailsAt = 1; },
       InterpreterCannotResize, "made to fail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing the map ends the volumes that ext4 and ntfs point to. ext4 is set again below, ntfs
    // is not, so the arrange functions of this test may touch ext4 but not ntfs.
    files.Volumes.clear();
    ext4 = &files.Add("/images/disk0.img", 1 * kMB,
                      Fs(FileSystemKind::Ext, "ext4", 64 * kMB, 20 * kMB));
    c.arrange(*this);
    // A copy, so that the comparison after the command covers the whole table and not just the
    // partition's size.
    const PartitionTable before = Table(0);
    const CommandResult result = After({"select disk 0", "select partition 1", c.line});
    EXPECT_EQ(result.Status, c.status);
    EXPECT_NE(result.Reason.find(c.reason), std::string::npos) << result.Reason;
    EXPECT_EQ(Table(0), before);
  }
  EXPECT_TRUE(tables.Writes.empty());
}

TEST_F(InterpreterTest, AFailedTableWriteGrowsTheShrunkFileSystemBack) {
  tables.Disks[0].WriteFailure = TableFailure::WriteFailed;
  const CommandResult result = After({"select disk 0", "select partition 1", "shrink desired=8"});
  EXPECT_EQ(result.Status, InterpreterWriteFailed);
  EXPECT_NE(result.Reason.find("grown back"), std::string::npos) << result.Reason;
  // Counted from the end because the settled call comes last. Before it the file system is told
  // that it is being grown back, then resized from 56 to the full 64 MB, which the unchanged table
  // still has room for.
  EXPECT_EQ(files.Calls.at(files.Calls.size() - 2), "resize 1 " + std::to_string(64 * kMB));
  EXPECT_EQ(files.Calls.at(files.Calls.size() - 3), "grow back 1");
  EXPECT_EQ(ext4->Bytes, 64 * kMB);
}

TEST_F(InterpreterTest, AFailedWriteThatMayHaveLeftTheNewTableKeepsTheFileSystemShrunk) {
  tables.Disks[0].WriteFailure = TableFailure::WriteFailed;
  tables.Disks[0].FailedWriteLeavesUnknownTable = true;
  const CommandResult result = After({"select disk 0", "select partition 1", "shrink desired=8"});
  EXPECT_EQ(result.Status, InterpreterWriteFailed);
  EXPECT_NE(result.Reason.find("stays shrunk"), std::string::npos) << result.Reason;
  // After this failure the disk may hold the old entry of 64 MB or the new one of 56. A file
  // system of 56 MB fits both, while one grown back to 64 would be cut off by the new entry. So
  // the shrink stays the last call, with no growing back and no settled call.
  EXPECT_EQ(files.Calls.back(), "resize 1 " + std::to_string(56 * kMB));
  EXPECT_EQ(ext4->Bytes, 56 * kMB);
}

TEST_F(InterpreterTest, AFileSystemThatDoesNotFitAfterwardsGetsItsPartitionBack) {
  ext4->Overshoot = 4096;
  const CommandResult result = After({"select disk 0", "select partition 1", "shrink desired=8"});
  EXPECT_EQ(result.Status, InterpreterCannotResize);
  EXPECT_NE(result.Reason.find("old size back"), std::string::npos) << result.Reason;
  // The file system ends up 4096 bytes larger than the 56 MB asked for, which shows once the
  // smaller entry is written. The second write restores the 64 MB entry, so the file system lies
  // inside its partition again.
  EXPECT_EQ(tables.Calls, (Calls{"read 0", "backup 0", "write 0 resize 1", "write 0 resize 1"}));
  EXPECT_EQ(Table(0).Find(1)->SizeSectors, 64 * kSectors);
}

// The file systems are told that a resize is settled once the table matches the
// file system (also one that a shrink cut off before its table write left shrunk
// already) or it was grown back, and never while the table may not match it: a
// marker of the resize must then stay. What they tell then goes with the outcome.
TEST_F(InterpreterTest, AResizeIsSettledOnlyOnceTheTableMatchesTheFileSystem) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::function<void(InterpreterTest&)> arrange;
    bool settled;
  };
  // Shared by the cases that build on a failed write; they hold it by reference, so it has to stay
  // in scope while the cases run.
  const auto failedWrite = [](InterpreterTest& t) {
    t.tables.Disks[0].WriteFailure = TableFailure::WriteFailed;
  };
  const std::vector<std::string> shrink = {"select disk 0", "select partition 1",
                                           "shrink desired=8"};
  const std::vector<std::string> extend = {"select disk 1", "select partition 1", "extend size=4"};
  // Bytes set to 56 MB stands for a shrink that stopped before its table write: 64 less 8 is
  // already reached. ResizeFailsAt counts the resize calls of a volume, so 1 fails the shrink
  // itself, and 2 lets the shrink pass and fails the growing back.
  const Case cases[] = {
      {"shrunk", shrink, [](InterpreterTest&) {}, true},
      {"found shrunk already", shrink, [](InterpreterTest& t) { t.ext4->Bytes = 56 * kMB; }, true},
      {"grown back after a failed table write", shrink, failedWrite, true},
      {"a failed write that may have left the new table", shrink,
       [&](InterpreterTest& t) {
         failedWrite(t);
         t.tables.Disks[0].FailedWriteLeavesUnknownTable = true;
       },
       false},
      {"growing back fails too", shrink,
       [&](InterpreterTest& t) {
         failedWrite(t);
         t.ext4->ResizeFailsAt = 2;
       },
       false},
      {"the shrink fails", shrink, [](InterpreterTest& t) { t.ext4->ResizeFailsAt = 1; }, false},
      {"it does not fit afterwards", shrink, [](InterpreterTest& t) { t.ext4->Overshoot = 4096; },
       false},
      {"the check fails", shrink, [](InterpreterTest& t) { t.ext4->Clean = false; }, false},
      {"grown", extend, [](InterpreterTest&) {}, true},
      {"growing fails", extend, [](InterpreterTest& t) { t.ntfs->ResizeFailsAt = 1; }, false},
  };
  // Holds the tables together with their failure settings, so restoring it before each case undoes
  // both the resizes and what arrange switched on.
  const std::vector<FakePartitionTables::Disk> disks = tables.Disks;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tables.Disks = disks;
    files.Volumes.clear();
    ext4 = &files.Add("/images/disk0.img", 1 * kMB,
                      Fs(FileSystemKind::Ext, "ext4", 64 * kMB, 20 * kMB));
    ntfs = &files.Add("/images/disk1.img", 1 * kMB,
                      Fs(FileSystemKind::Ntfs, "ntfs", 32 * kMB, 10 * kMB));
    ext4->SettledNote = ntfs->SettledNote = "Windows checks it";
    c.arrange(*this);
    const CommandResult result = After(c.lines);
    // Settled must be reported once or not at all. Where it is reported it must also be the last
    // call, so nothing touches the file system afterwards.
    EXPECT_EQ(std::count(files.Calls.begin(), files.Calls.end(), "settled 1"), c.settled ? 1 : 0)
        << result.Reason;
    if (c.settled) {
      EXPECT_EQ(files.Calls.back(), "settled 1");
    }
    // The note has two ways out: a command that succeeds puts it in the report, and one that fails
    // appends it to the reason. The shrink that is grown back needs the second, as it is settled
    // although the command fails.
    const bool told = result.Report.FileSystemNote == "Windows checks it" ||
                      result.Reason.ends_with("; Windows checks it");
    EXPECT_EQ(told, c.settled) << result.Reason;
  }
}

TEST_F(InterpreterTest, ExtendGrowsIntoTheFollowingFreeSpaceThenTheFileSystem) {
  const CommandResult ntfsGrown = After({"select disk 1", "select partition 1", "extend size=10"});
  ASSERT_TRUE(ntfsGrown.Ok()) << ntfsGrown.Reason;
  // No minimum is asked for, since that limits shrinking alone. The order is the reverse of a
  // shrink: the partition grows first, to 42 MB, so that the file system has room to follow.
  EXPECT_EQ(files.Calls, (Calls{"use 1", "probe 1", "check 1",
                                "resize 1 " + std::to_string(42 * kMB), "probe 1", "settled 1"}));
  EXPECT_EQ(Table(1).Find(1)->SizeSectors, 42 * kSectors);
  // All of it: to the last MB boundary before the last usable sector.
  ASSERT_TRUE(After({"extend"}).Ok());
  // The last usable sector lies 34 before the end, inside the 128th megabyte, so the partition
  // stops at 127 MB. Its last sector is 127 * 2048 - 1 = 260095.
  EXPECT_EQ(Table(1).Find(1)->EndSector(), 127 * kSectors - 1);
  EXPECT_EQ(Table(1).LastUsable, 128 * kSectors - 34);

  // A blank partition grows alone; a logical one stops before the next boot record.
  const CommandResult blank = After({"select disk 0", "select partition 3", "extend"});
  ASSERT_TRUE(blank.Ok()) << blank.Reason;
  EXPECT_FALSE(blank.Report.FileSystemResized);
  // With nothing found by the probe there is nothing to check, resize or settle, and the table
  // write is the whole change.
  EXPECT_EQ(files.Calls, (Calls{"use 3", "probe 3"}));
  EXPECT_EQ(Table(0).Find(3)->EndSector(), Table(0).LastUsable);
  ASSERT_TRUE(After({"select partition 5", "extend"}).Ok());
  EXPECT_EQ(Table(0).Find(5)->EndSector(), 99 * kSectors - 1);
}

TEST_F(InterpreterTest, ExtendFailures) {
  // Partition 1 ends at 65 MB, exactly where the extended partition starts, so it has no room at
  // all. Partition 5 has 13 MB up to the next boot record, one less than the 14 asked for below.
  EXPECT_EQ(After({"select disk 0", "select partition 1", "extend"}).Status, InterpreterNoRoom);
  EXPECT_EQ(After({"select partition 5", "extend size=14"}).Status, InterpreterNoRoom);
  // A file system in use stops changes to its own partition alone, so partition 1 of disk 1 still
  // grows, from 32 to 33 MB.
  ext4->InUse = "held by dm-0";
  EXPECT_EQ(After({"select disk 1", "select partition 1", "extend size=1"}).Status,
            InterpreterSuccess);
  ntfs->Clean = false;
  EXPECT_EQ(After({"extend size=1"}).Status, InterpreterCannotResize);
  ntfs->Clean = true;
  ntfs->Kind = FileSystemKind::Other;
  ntfs->Name = "xfs";
  EXPECT_EQ(After({"extend size=1"}).Status, InterpreterCannotResize);
  EXPECT_EQ(tables.Writes.size(), 1u);

  // The file system fails to grow: the partition gets its old size back.
  ntfs->Kind = FileSystemKind::Ntfs;
  // The count runs over the whole life of the volume. The successful extend above was its first
  // resize; the unclean and the unsupported attempts stopped before one, so this is the second.
  ntfs->ResizeFailsAt = 2;
  const std::uint64_t size = Table(1).Find(1)->SizeSectors;
  const CommandResult failed = After({"extend size=4"});
  EXPECT_EQ(failed.Status, InterpreterCannotResize);
  EXPECT_NE(failed.Reason.find("old size back"), std::string::npos) << failed.Reason;
  EXPECT_EQ(Table(1).Find(1)->SizeSectors, size);

  // It failed after growing: the old size would cut it off, so the new one stays.
  ntfs->ResizeFailsAt = 3;
  // Makes the third resize grow the file system and then report a failure. Putting the old 33 MB
  // entry back would cut off the end of a 37 MB file system, so the partition keeps the 4 MB it
  // gained.
  ntfs->FailsHalfway = true;
  const CommandResult halfway = After({"extend size=4"});
  EXPECT_EQ(halfway.Status, InterpreterCannotResize);
  EXPECT_NE(halfway.Reason.find("keeps its new size"), std::string::npos) << halfway.Reason;
  EXPECT_EQ(Table(1).Find(1)->SizeSectors, size + 4 * kSectors);
}

// A mounted file system is resized through its mount where its kind allows
// (ext4 and XFS grow, btrfs both ways), never checked offline while mounted;
// anything else that holds a partition stops every change.
TEST_F(InterpreterTest, MountedFileSystemsResizeOnlineOnlyWhereTheirKindAllows) {
  struct Case {
    FileSystemKind kind;
    const char* name;
    const char* mountedOn;
    const char* inUse;
    const char* command;
    InterpreterExitStatus status;
    // The list shows how far each case gets. A partition held by something other than a mount is
    // refused after the use call, before any probe. A mounted one is probed first, because the
    // answer depends on the kind, and an online resize has no check call.
    Calls calls;  // of the file systems
    const char* words;
  };
  const std::string grown = std::to_string(36 * kMB);
  const std::string shrunk = std::to_string(24 * kMB);
  const std::vector<Case> cases = {
      {FileSystemKind::Ext,
       "ext4",
       "/",
       "",
       "extend size=4",
       InterpreterSuccess,
       {"use 1", "probe 1", "resize 1 " + grown + " online", "probe 1", "settled 1"},
       ""},
      {FileSystemKind::Ext,
       "ext4",
       "/",
       "",
       "shrink desired=8",
       InterpreterInUse,
       {"use 1", "probe 1"},
       "mounted on /, and a mounted ext4 file system is not shrunk"},
      {FileSystemKind::Ntfs,
       "ntfs",
       "/data",
       "",
       "extend size=4",
       InterpreterInUse,
       {"use 1", "probe 1"},
       "mounted on /data"},
      {FileSystemKind::Btrfs,
       "btrfs",
       "/",
       "",
       "shrink desired=8",
       InterpreterSuccess,
       {"use 1", "probe 1", "minimum 1", "resize 1 " + shrunk + " online", "probe 1", "settled 1"},
       ""},
      {FileSystemKind::Xfs,
       "xfs",
       "/",
       "",
       "extend size=4",
       InterpreterSuccess,
       {"use 1", "probe 1", "resize 1 " + grown + " online", "probe 1", "settled 1"},
       ""},
      {FileSystemKind::Xfs,
       "xfs",
       "",
       "",
       "shrink desired=8",
       InterpreterCannotResize,
       {"use 1", "probe 1"},
       "XFS file systems cannot be shrunk"},
      {FileSystemKind::Btrfs,
       "btrfs",
       "",
       "",
       "extend size=4",
       InterpreterSuccess,
       {"use 1", "probe 1", "check 1", "resize 1 " + grown, "probe 1", "settled 1"},
       ""},
      {FileSystemKind::Ext,
       "ext4",
       "",
       "sda2 is in use as swap",
       "extend size=4",
       InterpreterInUse,
       {"use 1"},
       "in use as swap; it is neither resized nor deleted"},
  };
  // Selected once for all cases, since each case passes a single command to After and the
  // selection lasts between commands.
  ASSERT_TRUE(Run("select disk 1").Ok());
  ASSERT_TRUE(Run("select partition 1").Ok());
  const std::uint64_t size = Table(1).Find(1)->SizeSectors;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.command);
    *ntfs = Fs(c.kind, c.name, 32 * kMB, 10 * kMB);
    // The volume was overwritten in place, so ntfs still points to it whatever kind it now holds,
    // and its start at 1 MB still matches the partition.
    ntfs->MountedOn = c.mountedOn;
    ntfs->InUse = c.inUse;
    const CommandResult result = After({c.command});
    EXPECT_EQ(result.Status, c.status) << result.Reason;
    EXPECT_EQ(files.Calls, c.calls);
    EXPECT_NE(result.Reason.find(c.words), std::string::npos) << result.Reason;
    // Back to the size every case starts from.
    tables.Disks[1].Table->Partitions[0].SizeSectors = size;
  }
}

TEST_F(InterpreterTest, DeleteRefusesWhatIsInUseAndRenumbersLogicalPartitions) {
  // Placed at 66 MB, where partition 5 starts, so that it is found as the contents of that
  // partition. Erasing it below lifts the refusal.
  files.Add("/images/disk0.img", 66 * kMB, {}).InUse = "mounted on /home";
  const CommandResult used = After({"select disk 0", "select partition 5", "delete partition"});
  EXPECT_EQ(used.Status, InterpreterInUse);
  EXPECT_TRUE(tables.Writes.empty());
  files.Volumes.erase({"/images/disk0.img", 66 * kMB});
  const CommandResult deleted = After({"delete partition override"});
  ASSERT_TRUE(deleted.Ok()) << deleted.Reason;
  // The report gives the old numbers of the partitions that moved down. Here 6 alone became 5, so
  // first and last are both 6.
  EXPECT_EQ(deleted.Report.RenumberedFirst, 6);
  EXPECT_EQ(deleted.Report.RenumberedLast, 6);
  EXPECT_EQ(Table(0).Find(5)->StartSector, 100 * kSectors);
  EXPECT_EQ(Table(0).Find(6), nullptr);
  // The deletion clears the selection. Number 5 now names the partition at 100 MB, so a selection
  // that stayed would let a second delete remove a different partition.
  EXPECT_EQ(interpreter.SelectedPartition(), std::nullopt);
  EXPECT_EQ(Run("delete partition").Status, InterpreterNoSuchDiskOrPartition);
}

TEST_F(InterpreterTest, ListsReportEveryDriveAndTheSelectedTable) {
  tables.AddDisk(std::nullopt);
  const CommandResult disks = Run("list disk");
  ASSERT_TRUE(disks.Ok());
  ASSERT_EQ(disks.Report.Disks.size(), 3u);
  // A drive without a readable table is still listed, with its problem in place of a table, and
  // the command as a whole succeeds.
  EXPECT_EQ(disks.Report.Disks[2].Problem, "the table is damaged");
  EXPECT_EQ(Run("list partition").Status, InterpreterNoSuchDiskOrPartition);
  const CommandResult parts = After({"select disk 1", "list partition"});
  ASSERT_TRUE(parts.Ok());
  EXPECT_EQ(parts.Report.Table->Partitions.size(), 1u);
  EXPECT_FALSE(interpreter.Exited());
  // Exit just sets a state that the caller has to ask for through Exited.
  Run("exit");
  EXPECT_TRUE(interpreter.Exited());
}

}  // namespace
}  // namespace hibernest
