/*
 * Turns the result of each command into the text that the program shows, and holds the help text.
 * Describe is the way in for commands: a success goes through DoneLine, which picks the wording by
 * the command's kind, and a failure becomes one error line built from the script line and the
 * reason. Nothing here prints or reads a disk; the numbers come from the report, and the free
 * space is computed from the tables in it. Text from outside, such as paths, partition names and
 * reasons, passes through Shown before it is joined in, and sizes are worded by SizeText.
 */
#include "diskpart/Messages.h"

#include <cstdio>

#include "diskpart/FreeSpace.h"

namespace hibernest {
namespace {

// Counted in bytes of the shown text, without the three dots that mark a cut, so the longest
// result of Shown is 203 bytes.
constexpr std::size_t kLongestShown = 200;

// `right` puts the text at the right edge: "7" in width 4 becomes three blanks and the 7. Text
// that is too long is returned whole, so a large number shifts its row but is never cut; the early
// return also keeps the subtraction below from wrapping.
std::string Padded(const std::string& text, std::size_t width, bool right) {
  if (text.size() >= width) return text;
  const std::string blanks(width - text.size(), ' ');
  return right ? blanks + text : text + blanks;
}

// The wording for the partition list, where the table is at hand: on GPT the style is shown
// instead of a role. The "?" is reached only by a value outside the three roles.
std::string KindText(const PartitionTable& table, const TablePartition& partition) {
  if (table.Style == TableStyle::Gpt) return "GPT";
  switch (partition.Role) {
    case PartitionRole::Primary:
      return "primary";
    case PartitionRole::Extended:
      return "extended";
    case PartitionRole::Logical:
      return "logical";
  }
  return "?";
}

// For single partitions, described without their table. It goes by the role alone, so it cannot
// say GPT as the overload above does.
std::string KindText(const TablePartition& partition) {
  switch (partition.Role) {
    case PartitionRole::Extended:
      return "extended";
    case PartitionRole::Logical:
      return "logical";
    case PartitionRole::Primary:
      break;
  }
  return "primary";
}

// Two digits and the terminating zero fill the buffer exactly. The leading zero is kept, so type 7
// reads "07".
std::string HexByte(std::uint8_t value) {
  char text[3];
  std::snprintf(text, sizeof(text), "%02X", value);
  return text;
}

// MBR types are one byte, GPT types a GUID followed by the partition's name in quotes if it has
// one. The name is read from the disk and may hold control characters, hence Shown.
std::string TypeText(const PartitionTable& table, const TablePartition& partition) {
  if (table.Style != TableStyle::Gpt) return HexByte(partition.MbrType);
  std::string text = partition.TypeGuid.ToPlainString();
  if (!partition.Name.empty()) text += "  \"" + Shown(partition.Name) + "\"";
  return text;
}

// The word "none" suits a table column; DiskLine words the same case as "no partition table".
std::string StyleText(const PartitionTable& table) {
  switch (table.Style) {
    case TableStyle::Mbr:
      return "MBR";
    case TableStyle::Gpt:
      return "GPT";
    case TableStyle::None:
      break;
  }
  return "none";
}

// Uses the disk's own sector size: 1 MB is 2048 sectors of 512 bytes but 256 sectors of 4096.
std::uint64_t Bytes(const PartitionTable& table, std::uint64_t sectors) {
  return sectors * table.SectorSize;
}

// Needs a report that carries the table, as that of a successful SelectDisk does; the optional is
// not tested here.
std::string DiskLine(const CommandReport& report) {
  const PartitionTable& table = *report.Table;
  return "Disk " + std::to_string(report.Disk) + " is selected: " + Shown(report.DiskPath) + ", " +
         (table.Style == TableStyle::None ? std::string("no partition table") : StyleText(table)) +
         ", " + SizeText(Bytes(table, table.TotalSectors)) + ".\n";
}

// The sector size is passed in because not every report has a table. A primary partition of 204800
// sectors at sector 2048, with 512 bytes each, reads "primary, 100 MB at 1 MB".
std::string PartitionSummary(const TablePartition& partition, std::uint32_t sectorSize) {
  return KindText(partition) + ", " + SizeText(partition.SizeSectors * sectorSize) + " at " +
         SizeText(partition.StartSector * sectorSize);
}

// The header is fixed text, so the widths given to Padded below have to change together with it: 4
// for the number, 5 for the style, 11 for the size and 12 for the free space.
std::string ListDisks(const CommandReport& report, std::optional<std::int32_t> selected) {
  std::string text = "  Disk  Table       Size        Free  Path\n";
  for (const DiskListing& disk : report.Disks) {
    // The mark takes the place of two blanks, so a selected row keeps its columns.
    const std::string mark = selected && *selected == disk.Disk ? "* " : "  ";
    text += mark + Padded(std::to_string(disk.Disk), 4, true) + "  ";
    // A drive that cannot be read still gets its row and number, with dashes in the same widths,
    // and the problem follows the path.
    if (!disk.Table) {
      text += Padded("-", 5, false) + Padded("-", 11, true) + Padded("-", 12, true) + "  " +
              Shown(disk.Path) + " (cannot be read: " + Shown(disk.Problem) + ")\n";
      continue;
    }
    const PartitionTable& table = *disk.Table;
    text += Padded(StyleText(table), 5, false) +
            Padded(SizeText(Bytes(table, table.TotalSectors)), 11, true) +
            Padded(SizeText(Bytes(table, FreeSectors(table))), 12, true) + "  " + Shown(disk.Path) +
            "\n";
  }
  if (report.Disks.empty()) text += "  (the drive list is empty)\n";
  return text;
}

// The table must be in the report, as for DiskLine. The first line describes the disk as a whole
// and comes even when there is nothing to list below it.
std::string ListPartitions(const CommandReport& report, std::optional<std::int32_t> selected) {
  const PartitionTable& table = *report.Table;
  std::string text = "Disk " + std::to_string(report.Disk) + ": " + Shown(report.DiskPath) + ", " +
                     StyleText(table) + ", " + SizeText(Bytes(table, table.TotalSectors)) + ", " +
                     SizeText(Bytes(table, FreeSectors(table))) + " free\n";
  // Without partitions the column header is left out as well.
  if (table.Partitions.empty()) return text + "  (no partitions)\n";
  text += "  Part  Kind            Start        Size  Type\n";
  for (const TablePartition& p : table.Partitions) {
    const std::string mark = selected && *selected == p.PartNum ? "* " : "  ";
    text += mark + Padded(std::to_string(p.PartNum), 4, true) + "  " +
            Padded(KindText(table, p), 9, false) +
            Padded(SizeText(Bytes(table, p.StartSector)), 10, true) +
            Padded(SizeText(Bytes(table, p.SizeSectors)), 12, true) + "  " + TypeText(table, p) +
            "\n";
  }
  return text;
}

// The report holds the old numbers of the partitions that moved, each down by one. After partition
// 5 is deleted from 5, 6 and 7, First is 6 and Last is 7, which reads "Logical partitions 6 to 7
// are now 5 to 6."
std::string Renumbered(const CommandReport& report) {
  // Zero means that none moved, and "Deleted partition" then stands alone.
  if (report.RenumberedFirst == 0) return "";
  // A single moved partition gets the singular wording instead of a range such as "6 to 6".
  if (report.RenumberedFirst == report.RenumberedLast) {
    return " Logical partition " + std::to_string(report.RenumberedFirst) + " is now " +
           std::to_string(report.RenumberedFirst - 1) + ".";
  }
  return " Logical partitions " + std::to_string(report.RenumberedFirst) + " to " +
         std::to_string(report.RenumberedLast) + " are now " +
         std::to_string(report.RenumberedFirst - 1) + " to " +
         std::to_string(report.RenumberedLast - 1) + ".";
}

// What is left to tell of a resized file system, after the line's own words.
std::string Noted(const CommandReport& report) {
  // The separator belongs to the note, so without one the caller's full stop follows its own words
  // directly.
  return report.FileSystemNote.empty() ? std::string() : "; " + Shown(report.FileSystemNote);
}

// Only for commands that succeeded, which Describe sees to: some cases read the report's table or
// the selected partition without testing that they are there. Every text ends with a line break,
// so the caller can append it as it is.
std::string DoneLine(const Command& command, const CommandResult& result,
                     std::optional<std::int32_t> selectedDisk,
                     std::optional<std::int32_t> selectedPartition) {
  const CommandReport& report = result.Report;
  const TablePartition& part = report.Partition;
  const std::string number = std::to_string(part.PartNum);
  const std::uint32_t sectorSize = report.Table ? report.Table->SectorSize : 512;
  switch (command.Kind) {
    case CommandKind::SelectDisk:
      return DiskLine(report);
    case CommandKind::SelectPartition:
      return "Partition " + number + " is selected: " + PartitionSummary(part, sectorSize) + ".\n";
    case CommandKind::CreatePrimary:
    case CommandKind::CreateLogical:
      return "Created partition " + number + ": " + PartitionSummary(part, sectorSize) +
             "; it is selected.\n";
    case CommandKind::SetMbrId:
    case CommandKind::SetGptId: {
      // The type is taken from the command, since that is what was asked for and, after a success,
      // what the partition has.
      const std::string type = command.Kind == CommandKind::SetMbrId
                                   ? HexByte(command.MbrType)
                                   : command.TypeGuid.ToPlainString();
      // No edit took place in this case, so the number comes from the selection, which therefore
      // has to be set whenever AlreadySo is.
      if (report.AlreadySo) {
        return "Partition " + std::to_string(*selectedPartition) + " already has the type " + type +
               "; nothing was written.\n";
      }
      return "Partition " + number + " has the type " + type + " now.\n";
    }
    case CommandKind::Shrink: {
      std::string line = "Shrank partition " + number + " by " + SizeText(report.ChangedBytes) +
                         " to " + SizeText(part.SizeSectors * sectorSize);
      // Without a resize the file system had already ended within the new size, so Shrink changed
      // only the partition's entry. A shrink never succeeds on a partition without a file system,
      // so there is always a name to show.
      if (report.FileSystemResized) {
        line += ", and its " + report.FileSystem + " file system with it";
      } else {
        line += "; its " + report.FileSystem + " file system already fitted";
      }
      return line + Noted(report) + ".\n";
    }
    case CommandKind::Extend: {
      std::string line = "Extended partition " + number + " by " + SizeText(report.ChangedBytes) +
                         " to " + SizeText(part.SizeSectors * sectorSize);
      // Extend succeeds without this flag only where it had no file-system step to do; a file
      // system that fails to grow makes the whole command fail and never gets here.
      if (report.FileSystemResized) {
        line += ", and grew its " + report.FileSystem + " file system to fill it";
      } else {
        line += "; it holds no file system to grow";
      }
      return line + Noted(report) + ".\n";
    }
    case CommandKind::DeletePartition:
      // For a delete the report keeps the partition as it was, so this is the number it had before
      // any logical partitions moved down.
      return "Deleted partition " + number + "." + Renumbered(report) + "\n";
    case CommandKind::ListDisk:
      return ListDisks(report, selectedDisk);
    case CommandKind::ListPartition:
      return ListPartitions(report, selectedPartition);
    case CommandKind::Exit:
      return "Leaving at exit.\n";
  }
  return "\n";
}

}  // namespace

// Whole MB are shown without decimals, everything else with two, so decimals always mean an uneven
// size: 1048576 bytes read "1 MB", 1572864 read "1.50 MB", and 1049088 read "1.00 MB".
std::string SizeText(std::uint64_t bytes) {
  const std::uint64_t whole = bytes / kBytesPerMB;
  const std::uint64_t rest = bytes % kBytesPerMB;
  if (rest == 0) return std::to_string(whole) + " MB";
  // The division cuts off and does not round. The remainder is below one MB, so the result is at
  // most 99 and never has to carry into the whole part.
  const std::uint64_t hundredths = rest * 100 / kBytesPerMB;
  // One digit needs a zero before it: 5 hundredths must read ".05", not ".5".
  return std::to_string(whole) + "." + (hundredths < 10 ? "0" : "") + std::to_string(hundredths) +
         " MB";
}

// Makes text from outside fit for one line of output: each control byte, line breaks and escape
// included, becomes a question mark, and long text is cut. Bytes from 0x80 up pass unchanged, so
// UTF-8 names stay readable.
std::string Shown(const std::string& text) {
  std::string shown;
  shown.reserve(std::min(text.size(), kLongestShown + 3));
  for (const char c : text) {
    // Tested before a byte is added, so text of exactly 200 bytes is shown whole; the dots appear
    // only when a 201st byte follows.
    if (shown.size() >= kLongestShown) {
      shown += "...";
      break;
    }
    // Plain char may be signed, and a byte such as 0xC3 would then be negative and count as below
    // 0x20. The cast keeps it out of the control range.
    const auto byte = static_cast<unsigned char>(c);
    shown += (byte < 0x20 || byte == 0x7F) ? '?' : c;
  }
  return shown;
}

// Words for success and for the backup go to Out, those for a failure to Error, so that the caller
// can send them to different places. The selection is passed in because the report does not hold
// it, and the lists mark it.
CommandWords Describe(const Command& command, const CommandResult& result,
                      std::optional<std::int32_t> selectedDisk,
                      std::optional<std::int32_t> selectedPartition) {
  CommandWords words;
  const CommandReport& report = result.Report;
  // Comes before the outcome and whether or not the command succeeded: a table may have been saved
  // by a command that failed afterwards, and the user needs the path then most of all.
  if (!report.BackupPath.empty()) {
    words.Out += "Saved the partition table of disk " + std::to_string(report.Disk) + " to " +
                 Shown(report.BackupPath) + " before changing it.\n";
  }
  if (result.Ok()) {
    words.Out += DoneLine(command, result, selectedDisk, selectedPartition);
  } else {
    // The reason passes through Shown and may be cut after 200 bytes, so whoever words a reason
    // should put what matters most at its start, as UndoGrowth does.
    words.Error = std::string(kDiskPartName) + ": line " + std::to_string(command.Line) + ": " +
                  Shown(command.Text) + ": " + Shown(result.Reason) + "\n";
  }
  return words;
}

// Has the same beginning as the error line of Describe, so both kinds of failure name the program
// and script line alike. An empty text is written as "(empty)", as two colons with nothing between
// them would be hard to read.
std::string DescribeSyntaxError(const SyntaxError& error) {
  return std::string(kDiskPartName) + ": line " + std::to_string(error.Line) + ": " +
         (error.Text.empty() ? std::string("(empty)") : Shown(error.Text)) + ": expected " +
         error.Expected + "\n";
}

// A raw string, shown exactly as it stands: line breaks and the backslash in the dd recipe are
// printed, and nothing is filled in. The text must not contain a closing parenthesis directly
// followed by a double quote, which would end it. Statuses, option names and sizes are written out
// by hand, so a change to any of them in the code has to be made here too.
std::string HelpText() {
  return R"(Usage: hibernest-diskpart /S SCRIPT [--disk PATH]... [--removable-disk PATH]...
                          [--backup-dir DIR]
       hibernest-diskpart [options]            (commands from standard input)
       hibernest-diskpart --help

Changes partition tables by commands, one a line, as Hibernest writes them.
With /S the commands come from the file SCRIPT; without it from standard
input, with a prompt when that is a terminal. A script is checked as a whole
before anything runs; then its commands run in order, and the first one that
fails ends the run. Table edits on consecutive lines (create, set id, delete)
are written as one table: when one of them fails, none is written. The exit
status is 0 only when every command succeeded.

Options:
  /S SCRIPT               run the commands of the file SCRIPT (also /s)
  --disk PATH             an image file or a block device; drive 0 is the first
                          one named, drive 1 the next... (also --disk=PATH)
  --removable-disk PATH   the same, for a drive with removable media
  --backup-dir DIR        where tables are saved before they change (and NTFS
                          resizes in progress are marked); default
                          $HIBERNEST_BACKUP_DIR, or else /var/lib/hibernest/backups
  --expect-disk N:ID:BYTES
                          drive N must still be the disk a scan saw: its table
                          identity ID (MBR "0x1234abcd", the GPT disk GUID,
                          "none" without a table) and its size; every command on
                          it checks this first (status 8 when not)
  --expect-partition N:P:OFFSET
                          partition P of drive N must still start at byte OFFSET
  --help                  this text
Without --disk and --removable-disk the drives are the machine's whole disks,
numbered as Hibernest numbers them: sd*, nvme*, vd*, xvd*, hd*, mmcblk*.

Script text: one command a line, LF or CR LF line ends, keywords in any case;
blank lines and lines starting with "rem" are skipped. Sizes are in MB of
1,048,576 bytes. Partition numbers are the kernel's: MBR slots 1 to 4, logical
partitions from 5 in chain order, GPT entry index + 1.

Commands:
  select disk N           selects drive N of the drive list (also disk=N)
  select partition P      selects partition P of the selected disk (also partition=P)
  create partition primary size=S
                          creates a partition of exactly S MB at a 1 MB boundary
                          in the first free region that holds it, and selects
                          it; on MBR it needs a free primary slot. The new
                          partition's type is 83 (MBR) or Linux data (GPT)
  create partition logical size=S
                          the same inside the existing extended partition of an
                          MBR disk, keeping room for each boot record; an
                          extended partition is never created
  set id=HH [override]    sets the type byte of the selected MBR partition (also
                          id=0xHH); fails on GPT disks
  set id=GUID [override]  sets the type GUID of the selected GPT partition; fails
                          on MBR disks. override is accepted and changes nothing
  shrink desired=S        makes the selected partition S MB smaller, its start
                          kept. It must hold an ext2/3/4 or NTFS file system that
                          can be shrunk by that much, and be neither mounted nor
                          in use. The file system is checked, shrunk, the
                          partition shrunk, and then the file system must fit it
  extend                  grows the selected partition into all the free space
                          that directly follows it, up to its last MB boundary
                          (a logical partition up to the next one's boot record
                          or the end of the extended partition), then grows an
                          ext2/3/4 or NTFS file system
                          in it to fill it; partitions that are mounted or in use,
                          or hold another file system, are not extended
  extend size=S           the same by exactly S MB
  delete partition [override]
                          deletes the selected partition unless it is mounted or
                          in use; later logical partitions move down one number.
                          The extended partition is never deleted
  list disk               lists the drives with their tables, sizes and free space
  list partition          lists the partitions of the selected disk
  exit                    ends the commands
  rem TEXT                a comment

Exit statuses:
  0  every command succeeded
  1  a failure that no status below names (no table, wrong type form, the
     extended partition selected, a script that cannot be read, the backup...)
  2  an unknown command or a malformed argument, in the script or on the command
     line; nothing was run
  3  the selected disk or partition does not exist, or none is selected
  4  no room: no free region, slot or entry for a create, no free space for an
     extend, no extended partition for a logical one
  5  the disk or partition is in use (mounted, swap, held by another device, or
     the disk's lock held by another program)
  6  the file system cannot be shrunk or grown by that much, or is of a kind that
     is not resized, or does not pass its check
  7  writing the partition table failed
  8  the disk or partition is not the one that --expect-disk or
     --expect-partition names: the disk was swapped or its table was changed
  9  the table was written, but the kernel could not be told of the change and
     keeps the old partitions (partx -u DISK once nothing uses them, or restart)
A command that fails changes nothing on the disk, except with status 9.

Backups: before the first change of a disk in a run, every sector of its table
(MBR and extended boot records, or the protective MBR and both GPT headers with
their entries) is saved to a new folder in the backup folder, and its path is
shown. areas.bin there holds the sectors, areas.txt describes the table and
lists each run of sectors as "OFFSET BYTES AT NAME" (its byte offset on the
disk, its length, where it starts in areas.bin). To put the table back:
  grep -v '^#' BACKUP/areas.txt | while read -r offset bytes at name; do
    dd if=BACKUP/areas.bin of=DISK bs=512 skip=$((at / 512)) seek=$((offset / 512)) \
       count=$((bytes / 512)) conv=notrunc,fsync status=none
  done
and on a block device then tell the kernel: partx -u DISK.

NTFS: ntfsresize marks a volume for Windows' check before it writes, and a
marked volume is refused. Before the writing ntfsresize, the file
ntfs-resize-SERIAL (the volume serial number in hex) is written to the backup
folder; it is removed once the table matches the volume. While it is there, the
volume's mark is taken as that resize's own and passed, so that a run cut off
by a power cut is finished by the next one; a mark without it is refused.

ext2/3/4: before an offline resize2fs, the file ext-resize-UUID is written the
same way. A shrink or extend that finds it first runs e2fsck -f -p (only the
repairs that are always safe, and the resize inode recreated, which a cut
resize2fs leaves half written) on the file system, which a cut resize2fs may
have left with errors; errors without it are refused, never repaired.
)";
}

}  // namespace hibernest
