/*
 * Runs a diskpart script against test drives held in memory and changes only their partition
 * layouts. RunDiskPartScript feeds the lines one by one to RunLine, which picks a helper by the
 * first two words; they share one Selection, the current drive and partition. A select or create
 * must therefore come before the commands that act on a partition. An error is a text and success
 * an empty one; the first error ends the run, and what earlier lines changed stays changed.
 */
#include "platform/windows/tests/DiskPartScript.h"

#include <algorithm>
#include <optional>
#include <sstream>

namespace hibernest {
namespace {

constexpr std::int64_t kMiB = 1048576;
const Guid kBasicData = *Guid::Parse("EBD0A0A2-B9E5-4433-87C0-68B9B7D26599");

// Entry is an index, not a pointer, because adding to the layout's vector may move its entries.
// Drive points into the caller's vector, which must not be resized during a run.
struct Selection {
  TestDrive* Drive = nullptr;
  std::optional<std::size_t> Entry;  // in the drive's layout
};

// A length of 0 marks a free slot, such as the unused ones of an MBR table.
bool IsUsed(const PartitionEntry& entry) { return entry.PartitionLength != 0; }

// Where partitions may lie on the drive: after the first MiB, and on GPT inside
// the usable area.
std::pair<std::int64_t, std::int64_t> UsableArea(const TestDrive& drive) {
  if (drive.Layout.PartitionStyle == 1) {
    return {drive.Layout.GptStartingUsableOffset,
            drive.Layout.GptStartingUsableOffset + drive.Layout.GptUsableLength};
  }
  return {kMiB, drive.Size};
}

// The end of the gap that begins at `start`: the next partition or the area's end.
std::int64_t GapEnd(const TestDrive& drive, std::int64_t start) {
  // A partition that begins exactly at `start` counts too, so the gap between two touching
  // partitions is 0.
  std::int64_t end = UsableArea(drive).second;
  for (const PartitionEntry& entry : drive.Layout.Entries) {
    if (IsUsed(entry) && entry.StartingOffset >= start) end = std::min(end, entry.StartingOffset);
  }
  return end;
}

// Gaps can begin only at the start of the area or where a partition ends. The starts are sorted,
// so the lowest one with enough room wins.
std::optional<std::int64_t> FirstGap(const TestDrive& drive, std::int64_t length) {
  std::vector<std::int64_t> starts = {UsableArea(drive).first};
  for (const PartitionEntry& entry : drive.Layout.Entries) {
    if (IsUsed(entry)) starts.push_back(entry.StartingOffset + entry.PartitionLength);
  }
  std::sort(starts.begin(), starts.end());
  for (std::int64_t start : starts) {
    // Rounds up to a whole MiB: 17408 becomes 1048576, and 1048576 stays as it is.
    start = (start + kMiB - 1) / kMiB * kMiB;
    if (GapEnd(drive, start) - start >= length) return start;
  }
  return std::nullopt;
}

// Reads the number behind "name=", so "size=100" gives 100. Without the name the result is -1,
// which the callers treat as not given or refuse.
std::int64_t NumberAfter(const std::string& line, const std::string& name) {
  const auto at = line.find(name + "=");
  return at == std::string::npos ? -1 : std::stoll(line.substr(at + name.size() + 1));
}

// Places the partition in the first gap that fits and leaves it selected, so a following set id
// acts on it. A line without a size arrives here as -1 and is refused.
std::string Create(Selection& selected, std::int64_t sizeMiB) {
  TestDrive& drive = *selected.Drive;
  const auto start = FirstGap(drive, sizeMiB * kMiB);
  if (sizeMiB <= 0 || !start) return "There is not enough usable free space.";
  PartitionEntry entry;
  entry.PartitionStyle = drive.Layout.PartitionStyle;
  entry.StartingOffset = *start;
  entry.PartitionLength = sizeMiB * kMiB;
  entry.RewritePartition = true;
  std::int32_t number = 0;
  for (const PartitionEntry& other : drive.Layout.Entries) {
    number = std::max(number, other.PartitionNumber);
  }
  // One above the highest number in use, without filling holes: 1 and 3 are followed by 4.
  entry.PartitionNumber = number + 1;
  if (entry.PartitionStyle == 1) {
    entry.Gpt.PartitionType = kBasicData;
    // The id depends only on the partition number, so runs are repeatable: number 3 ends in 0003.
    entry.Gpt.PartitionId = *Guid::Parse("0000CAFE-0000-4000-8000-00000000000" +
                                         std::to_string(entry.PartitionNumber % 10));
  } else {
    entry.Mbr.PartitionType = 0x07;
    entry.Mbr.RecognizedPartition = true;
    // Counts the 512-byte sectors before the partition: a start at 1 MiB gives 2048.
    entry.Mbr.HiddenSectors = static_cast<std::uint32_t>(*start / 512);
  }
  // An MBR layout's entries are its table's four slots: a free one takes it.
  auto slot = std::find_if(drive.Layout.Entries.begin(), drive.Layout.Entries.end(),
                           [](const PartitionEntry& e) { return !IsUsed(e); });
  // Must come before the write below, which would otherwise go through the end iterator. GPT has
  // no such limit here, as its entries are appended.
  if (entry.PartitionStyle == 0 && slot == drive.Layout.Entries.end()) {
    return "The table has no free slot.";
  }
  if (entry.PartitionStyle == 0) {
    *slot = entry;
    selected.Entry = static_cast<std::size_t>(slot - drive.Layout.Entries.begin());
  } else {
    drive.Layout.Entries.push_back(entry);
    selected.Entry = drive.Layout.Entries.size() - 1;
  }
  return "";
}

// The partition's own style decides how the id is read: a GUID on GPT, otherwise a hexadecimal
// byte, so "27" becomes 0x27.
std::string SetId(PartitionEntry& entry, const std::string& id) {
  if (entry.PartitionStyle == 1) {
    const auto type = Guid::Parse(id);
    if (!type) return "The type is not a GUID.";
    entry.Gpt.PartitionType = *type;
  } else {
    entry.Mbr.PartitionType = static_cast<std::uint8_t>(std::stoul(id, nullptr, 16));
  }
  return "";
}

std::string Resize(const TestDrive& drive, PartitionEntry& entry, const std::string& line) {
  if (line.starts_with("shrink")) {
    const std::int64_t desired = NumberAfter(line, "desired") * kMiB;
    // Shrinking by the whole length is refused too, since a length of 0 would turn the entry into
    // a free slot. A missing "desired" is negative and ends here as well.
    if (desired <= 0 || desired >= entry.PartitionLength) return "The volume cannot shrink.";
    entry.PartitionLength -= desired;
    return "";
  }
  // Only the space directly behind the partition counts; gaps elsewhere on the drive cannot be
  // used.
  const std::int64_t room = GapEnd(drive, entry.StartingOffset + entry.PartitionLength) -
                            (entry.StartingOffset + entry.PartitionLength);
  const std::int64_t size = NumberAfter(line, "size");
  // Without a size the partition takes all whole MiB of the room: 5.5 MiB of room lets it grow by
  // 5.
  const std::int64_t grow = size < 0 ? room / kMiB * kMiB : size * kMiB;
  if (grow <= 0 || grow > room) return "There is not enough usable free space.";
  entry.PartitionLength += grow;
  return "";
}

// The error of one command, "" when it went well; `unknown` set for a command diskpart lacks.
std::string RunLine(std::vector<TestDrive>& drives, Selection& selected, const std::string& line,
                    bool& unknown) {
  std::istringstream words(line);
  std::string verb, noun;
  words >> verb >> noun;
  if (verb == "select" && noun == "disk") {
    const std::int64_t number = std::stoll(line.substr(line.rfind(' ') + 1));
    if (number < 0 || number >= static_cast<std::int64_t>(drives.size())) {
      return "The disk you specified is not valid.";
    }
    // Choosing a drive drops the partition selection, since its index belonged to the layout of
    // the drive selected before.
    selected = {&drives[static_cast<std::size_t>(number)], std::nullopt};
    return "";
  }
  // The commands below need a drive, and the next line already dereferences it.
  if (selected.Drive == nullptr) return "There is no disk selected.";
  auto& entries = selected.Drive->Layout.Entries;
  if (verb == "select" && noun == "partition") {
    const std::int32_t number = std::stoi(line.substr(line.rfind(' ') + 1));
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const PartitionEntry& e) {
      // Free slots are passed over, so a deleted partition cannot be selected by a leftover
      // number.
      return IsUsed(e) && e.PartitionNumber == number;
    });
    if (found == entries.end()) return "The partition you specified is not valid.";
    selected.Entry = static_cast<std::size_t>(found - entries.begin());
    return "";
  }
  if (verb == "create" && noun == "partition" && line.find(" primary ") != std::string::npos) {
    return Create(selected, NumberAfter(line, "size"));
  }
  if (!selected.Entry) return "There is no partition selected.";
  PartitionEntry& entry = entries[*selected.Entry];
  if (verb == "set" && noun.starts_with("id=")) return SetId(entry, noun.substr(3));
  if (verb == "delete" && noun == "partition") {
    // On MBR the emptied slot stays in the table for a later create; on GPT the entry is removed
    // as well, which shifts the later ones down. The selection is cleared because its index no
    // longer names this partition.
    entry = PartitionEntry{};
    if (selected.Drive->Layout.PartitionStyle == 1)
      entries.erase(entries.begin() + *selected.Entry);
    selected.Entry.reset();
    return "";
  }
  if (verb == "shrink" || verb == "extend") return Resize(*selected.Drive, entry, line);
  unknown = true;
  return "The command is not known.";
}

}  // namespace

DiskPartRun RunDiskPartScript(std::vector<TestDrive>& drives, const std::string& script) {
  DiskPartRun run;
  Selection selected;
  std::istringstream lines(script);
  std::string line;
  while (std::getline(lines, line)) {
    // getline cuts at the line feed only, so a script with Windows line ends leaves a carriage
    // return to remove.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line == "exit") break;
    bool unknown = false;
    const std::string error = RunLine(drives, selected, line, unknown);
    // Each command is echoed with its result, for example "select disk 0: done".
    run.Output += line + ": " + (error.empty() ? "done" : error) + "\n";
    if (!error.empty()) {
      // The exit value tells a command that is not known (2) from one that failed (1).
      run.Exit = unknown ? 2 : 1;
      break;
    }
  }
  return run;
}

}  // namespace hibernest
