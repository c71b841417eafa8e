#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/DriveKinds.h"
#include "platform/RapidStartWakeup.h"
#include "platform/ReadinessFacts.h"

namespace hibernest {

enum class CheckAnswer { Yes, No, Unknown };

// One line of the readiness checklist.
struct CheckItem {
  std::string Key;    // its name in the JSON form
  std::string Title;  // what is checked
  CheckAnswer Answer = CheckAnswer::Unknown;
  bool Required = false;  // the machine is ready only when every required item says Yes
  std::string Detail;     // what was found
  std::string Advice;     // what to do; given with every No
};

// The hibernation partition that the inventory found, with what the system says of its disk.
// Its disk is fixed as far as the disk layer knows: the inventory holds fixed disks only.
struct HibernationPartitionFacts {
  std::int32_t DiskIndex = -1;
  std::int32_t PartNum = 0;
  std::uint32_t SizeMB = 0;
  std::string Product;
  DriveAttachment Attachment;
  StorageKind Kind = StorageKind::Unknown;
};

// Everything the verdict is drawn from.
struct ReadinessInput {
  FirmwareDevice Device;
  WakeupState Wakeup;  // when a sleeping machine wakes to enter Rapid Start
  std::optional<HibernationPartitionFacts> Partition;
  std::uint32_t PhysicalMemoryMB = 0;  // 0: unknown
  std::string MemoryUnknownReason;     // why it is unknown
  // A change an earlier run began and never ended, as the start tells it (empty: none).
  std::string InterruptedChange;
  // Each disk whose two partition table copies stand apart, as the start tells it.
  std::vector<std::string> TableDamage;
};

struct ReadinessReport {
  std::vector<CheckItem> Items;
  // Every required item says Yes: the firmware device is there and switched on, and a
  // hibernation partition at least as large as the installed memory lies on a fixed disk.
  bool Ready() const;
};

// The checklist for `input`. Facts the system did not give are Unknown, never guessed.
ReadinessReport AssessReadiness(const ReadinessInput& input);

// The firmware device's line of the checklist; the window's log writes it too.
CheckItem FirmwareDeviceCheck(const FirmwareDevice& device);
// Writes a note to the log when a partition of `sizeInMB` would be smaller than the installed
// memory; nothing when it is not (or the memory is unknown).
void LogSizeAgainstMemory(std::uint32_t sizeInMB, std::uint32_t memoryMB);

// Rapid Start saves the whole memory: a partition smaller than the installed memory
// cannot hold it. False when the memory is unknown (0).
bool SizeBelowMemory(std::uint32_t sizeMB, std::uint32_t memoryMB);
// The window's note beside the size list when a partition of `sizeMB` would be smaller than
// the installed memory: the size, the memory, that Rapid Start needs at least the memory, and
// the command that makes one that large, in three short lines. Empty when it would not be, or
// when the memory is unknown.
std::string SizeNote(std::uint32_t sizeMB, std::uint32_t memoryMB);
// The same warning on one line, for the command line, with the option that makes a partition
// that large. Empty when there is nothing to warn of.
std::string SizeWarning(std::uint32_t sizeMB, std::uint32_t memoryMB);
// True when the device's status word says it is there and switched on, or when the
// firmware gives no status word (then it counts as both).
bool DeviceSwitchedOn(const FirmwareDevice& device);

// The checklist as lines of text, advice indented under each No, and the verdict.
std::string ReadinessText(const ReadinessReport& report);
// One JSON object: "ready", "checks" and the facts behind them.
std::string ReadinessJson(const ReadinessReport& report, const ReadinessInput& input);

}  // namespace hibernest
