#pragma once

// What an edit makes of a table, and what makes a table sound.

#include <cstdint>
#include <string>

#include "platform/PartitionTables.h"

namespace hibernest {

// The partition types that a new partition gets: Linux data on each style.
constexpr std::uint8_t kNewPartitionMbrType = 0x83;
constexpr const char* kNewPartitionGptType = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";

// The table as it reads after the edit. Adding a logical partition puts its
// boot record LogicalGap sectors before it (at the extended partition's start
// when it is the first one); removing a logical partition moves the later
// ones down one number, and the chain's new first boot record to the
// extended partition's start.
PartitionTable Applied(const PartitionTable& table, const TableEdit& edit);

// Why the table must not be written, or empty text when it is sound: every
// partition lies within the usable sectors and has a size; no two overlap;
// MBR entries fit in 32 bits, there are at most four primary entries and one
// extended partition, and every logical partition lies inside it with its
// boot record before it and outside every other logical partition; GPT
// numbers stay within the entry array and GPT has no logical partitions.
std::string TableProblem(const PartitionTable& table);

}  // namespace hibernest
