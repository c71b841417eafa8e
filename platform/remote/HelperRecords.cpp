/*
 * Turns the records exchanged with the helper into wire fields (Put) and back (Take). Nothing
 * written here names or tags a field, so a Take must read the same types in the same order as its
 * Put; a change to one needs the same change in the other, or later fields are misread. Larger
 * records call the overloads of their parts, and lists are read through TakeList. Take returns
 * nothing: a failure stays in the WireReader, and the caller must check it before using a record,
 * which may be partly filled.
 */
#include "platform/remote/HelperRecords.h"

namespace hibernest {
namespace {

// UTF-16 GPT names travel as their 36 code units.
void PutName(WireWriter& out, const std::array<char16_t, 36>& name) {
  // No count travels, as both sides take the length from the array type; unused units are sent
  // too.
  for (char16_t unit : name) out.U32(unit);
}

void TakeName(WireReader& in, std::array<char16_t, 36>& name) {
  for (char16_t& unit : name) {
    const std::uint32_t value = in.U32();
    unit = static_cast<char16_t>(value);
  }
}

// Both the MBR and the GPT fields travel whatever the partition style is, so Take needs no branch.
void Put(WireWriter& out, const PartitionEntry& entry) {
  out.I32(entry.PartitionStyle).I64(entry.StartingOffset).I64(entry.PartitionLength);
  out.I32(entry.PartitionNumber).Bool(entry.RewritePartition);
  out.U8(entry.Mbr.PartitionType).Bool(entry.Mbr.BootIndicator).Bool(entry.Mbr.RecognizedPartition);
  out.U32(entry.Mbr.HiddenSectors);
  out.Id(entry.Gpt.PartitionType).Id(entry.Gpt.PartitionId).U64(entry.Gpt.Attributes);
  PutName(out, entry.Gpt.Name);
}

void Take(WireReader& in, PartitionEntry& entry) {
  entry.PartitionStyle = in.I32();
  entry.StartingOffset = in.I64();
  entry.PartitionLength = in.I64();
  entry.PartitionNumber = in.I32();
  entry.RewritePartition = in.Bool();
  entry.Mbr.PartitionType = in.U8();
  entry.Mbr.BootIndicator = in.Bool();
  entry.Mbr.RecognizedPartition = in.Bool();
  entry.Mbr.HiddenSectors = in.U32();
  entry.Gpt.PartitionType = in.Id();
  entry.Gpt.PartitionId = in.Id();
  entry.Gpt.Attributes = in.U64();
  TakeName(in, entry.Gpt.Name);
}

void Put(WireWriter& out, const WakeupValues& values) {
  out.U64(values.Events).U64(values.Minutes);
}

void Take(WireReader& in, WakeupValues& values) {
  values.Events = in.U64();
  values.Minutes = in.U64();
}

void Take(WireReader& in, ListedDrive& drive) {
  drive.Path = in.Text();
  drive.Removable = in.Bool();
}

// A list whose count comes from the other side: read one element at a time, so
// a count larger than the fields fails at the first missing element.
template <typename Element>
void TakeList(WireReader& in, std::vector<Element>& list) {
  // Cleared first, so a reused list does not keep old elements. With a count of 5 and fields for
  // 2, the loop stops after the third element, which has been added but not properly read, so the
  // list then holds 3.
  list.clear();
  const std::uint32_t count = in.U32();
  for (std::uint32_t i = 0; i < count && in.Ok(); ++i) Take(in, list.emplace_back());
}

}  // namespace

void Put(WireWriter& out, const DeviceNumber& number) {
  out.I32(number.DeviceType).I32(number.DeviceNumber).I32(number.PartitionNumber);
}

void Put(WireWriter& out, const DiskGeometry& geometry) {
  out.I32(geometry.MediaType).U32(geometry.BytesPerSector).I64(geometry.DiskSize);
  out.Bool(geometry.ReadOnly);
}

void Put(WireWriter& out, const DriveLayout& layout) {
  out.I32(layout.PartitionStyle).U32(layout.MbrSignature).Id(layout.GptDiskId);
  out.I64(layout.GptStartingUsableOffset).I64(layout.GptUsableLength);
  // The count goes right before the entries, where TakeList expects it.
  out.U32(layout.GptMaxPartitionCount).U32(static_cast<std::uint32_t>(layout.Entries.size()));
  for (const PartitionEntry& entry : layout.Entries) Put(out, entry);
  out.Text(layout.TableDamage);
}

void Put(WireWriter& out, const DeviceDescriptor& descriptor) { Put(out, descriptor.ProductId); }

void Put(WireWriter& out, const SmbiosTableRead& read) {
  // The flag tells a missing table from an empty one. The bytes follow only when it is true;
  // message and error code come either way.
  out.Bool(read.Table.has_value());
  if (read.Table) out.Text(std::string(read.Table->begin(), read.Table->end()));
  out.Text(read.Message).U32(read.ErrorCode);
}

void Put(WireWriter& out, const InterpreterProgram& program) {
  out.Text(program.Path).Bool(program.TakesDriveArguments).U32(program.DeviceInUseCode);
  out.Text(program.ErrorLinePrefix);
}

void Put(WireWriter& out, const std::vector<ListedDrive>& drives) {
  out.U32(static_cast<std::uint32_t>(drives.size()));
  // These must match what Take reads for one ListedDrive; a single drive has no Put of its own
  // here.
  for (const ListedDrive& drive : drives) out.Text(drive.Path).Bool(drive.Removable);
}

void Put(WireWriter& out, const std::vector<std::string>& texts) {
  out.U32(static_cast<std::uint32_t>(texts.size()));
  for (const std::string& text : texts) out.Text(text);
}

void Put(WireWriter& out, const std::string& text) { out.Text(text); }

// An optional goes as a flag and a value that is sent even when unset: 15 minutes as true and 15,
// no minutes as false and 0. The flag keeps an unset value apart from a real 0 or false.
void Put(WireWriter& out, const WakeupChange& change) {
  out.Bool(change.TimerMinutes.has_value()).U32(change.TimerMinutes.value_or(0));
  out.Bool(change.TimerOff);
  out.Bool(change.LowBattery.has_value()).Bool(change.LowBattery.value_or(false));
}

// Unlike in a WakeupChange, absent values are left out altogether, so the reader must test the
// flag before it reads on.
void Put(WireWriter& out, const WakeupState& state) {
  out.Bool(state.Values.has_value());
  if (state.Values) Put(out, *state.Values);
  out.U8(static_cast<std::uint8_t>(state.Problem)).Text(state.Detail);
}

void Take(WireReader& in, DeviceNumber& number) {
  number.DeviceType = in.I32();
  number.DeviceNumber = in.I32();
  number.PartitionNumber = in.I32();
}

void Take(WireReader& in, DiskGeometry& geometry) {
  geometry.MediaType = in.I32();
  geometry.BytesPerSector = in.U32();
  geometry.DiskSize = in.I64();
  geometry.ReadOnly = in.Bool();
}

void Take(WireReader& in, DriveLayout& layout) {
  layout.PartitionStyle = in.I32();
  layout.MbrSignature = in.U32();
  layout.GptDiskId = in.Id();
  layout.GptStartingUsableOffset = in.I64();
  layout.GptUsableLength = in.I64();
  layout.GptMaxPartitionCount = in.U32();
  TakeList(in, layout.Entries);
  layout.TableDamage = in.Text();
}

void Take(WireReader& in, DeviceDescriptor& descriptor) { Take(in, descriptor.ProductId); }

void Take(WireReader& in, SmbiosTableRead& read) {
  // Without the reset, a table from an earlier use of `read` would survive a false flag.
  read.Table.reset();
  if (in.Bool()) {
    const std::string bytes = in.Text();
    read.Table.emplace(bytes.begin(), bytes.end());
  }
  read.Message = in.Text();
  read.ErrorCode = in.U32();
}

void Take(WireReader& in, InterpreterProgram& program) {
  program.Path = in.Text();
  program.TakesDriveArguments = in.Bool();
  program.DeviceInUseCode = in.U32();
  program.ErrorLinePrefix = in.Text();
}

void Take(WireReader& in, std::vector<ListedDrive>& drives) { TakeList(in, drives); }

void Take(WireReader& in, std::vector<std::string>& texts) { TakeList(in, texts); }

void Take(WireReader& in, std::string& text) { text = in.Text(); }

void Take(WireReader& in, WakeupChange& change) {
  const bool timer = in.Bool();
  // Read even when the flag is false, or TimerOff would be taken from the bytes of the minutes.
  const std::uint32_t minutes = in.U32();
  change.TimerMinutes = timer ? std::optional(minutes) : std::nullopt;
  change.TimerOff = in.Bool();
  const bool lowBattery = in.Bool();
  const bool on = in.Bool();
  change.LowBattery = lowBattery ? std::optional(on) : std::nullopt;
}

void Take(WireReader& in, WakeupState& state) {
  state.Values.reset();
  if (in.Bool()) Take(in, state.Values.emplace());
  const std::uint8_t problem = in.U8();
  // A problem this side does not know makes the record unreadable.
  if (problem > static_cast<std::uint8_t>(WakeupProblem::Unsupported)) in.Fail();
  // Fail() does not leave this function: the value is stored and Detail is read all the same.
  state.Problem = static_cast<WakeupProblem>(problem);
  state.Detail = in.Text();
}

}  // namespace hibernest
