#pragma once

// How the interpreter's commands word and report what they come to, shared by
// the table commands (Interpreter.cpp) and the resizes (InterpreterResize.cpp).

#include <cstdint>
#include <string>

#include "diskpart/Interpreter.h"

namespace hibernest {

std::string MB(std::uint64_t bytes);
std::string DiskName(std::int32_t disk);
std::string PartName(std::int32_t part);

// A result that failed with `status` for `reason`.
CommandResult Failed(InterpreterExitStatus status, std::string reason);
void Fail(CommandResult& result, InterpreterExitStatus status, std::string reason);
// The exit status of a table read or write that failed so.
InterpreterExitStatus StatusOf(TableFailure failure);
// Where a partition of a read table lies on its drive.
PartitionPlace PlaceOf(const TableRead& read, const TablePartition& partition);

}  // namespace hibernest
