#pragma once

#include <optional>
#include <vector>

#include "disk/DriveOptions.h"
#include "platform/DiskDevices.h"
#include "platform/FirmwareTables.h"
#include "platform/RapidStartWakeup.h"
#include "platform/ScriptFiles.h"
#include "platform/remote/HelperWire.h"

namespace hibernest {

// The port records as frame fields. Put writes a record; Take reads one and
// leaves the reader failed when the fields do not hold one.
void Put(WireWriter& out, const DeviceNumber& number);
void Put(WireWriter& out, const DiskGeometry& geometry);
void Put(WireWriter& out, const DriveLayout& layout);
void Put(WireWriter& out, const DeviceDescriptor& descriptor);
void Put(WireWriter& out, const SmbiosTableRead& read);
void Put(WireWriter& out, const InterpreterProgram& program);
void Put(WireWriter& out, const std::vector<ListedDrive>& drives);
void Put(WireWriter& out, const std::vector<std::string>& texts);
void Put(WireWriter& out, const std::string& text);
void Put(WireWriter& out, const WakeupChange& change);
void Put(WireWriter& out, const WakeupState& state);

void Take(WireReader& in, DeviceNumber& number);
void Take(WireReader& in, DiskGeometry& geometry);
void Take(WireReader& in, DriveLayout& layout);
void Take(WireReader& in, DeviceDescriptor& descriptor);
void Take(WireReader& in, SmbiosTableRead& read);
void Take(WireReader& in, InterpreterProgram& program);
void Take(WireReader& in, std::vector<ListedDrive>& drives);
void Take(WireReader& in, std::vector<std::string>& texts);
void Take(WireReader& in, std::string& text);
void Take(WireReader& in, WakeupChange& change);
void Take(WireReader& in, WakeupState& state);

// A record that may be missing: a flag, then the record when it is there.
template <typename Record>
void Put(WireWriter& out, const std::optional<Record>& record) {
  out.Bool(record.has_value());
  if (record) Put(out, *record);
}

template <typename Record>
void Take(WireReader& in, std::optional<Record>& record) {
  record.reset();
  if (!in.Bool()) return;
  Take(in, record.emplace());
}

}  // namespace hibernest
