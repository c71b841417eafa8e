#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "disk/Guid.h"
#include "platform/DiskDevices.h"

namespace hibernest {

// A made-up drive of the Windows end-to-end tests, with 512-byte sectors.
struct TestDrive {
  std::int64_t Size = 0;  // bytes
  bool Removable = false;
  std::string Product;  // no blanks
  DriveLayout Layout;
};

// The made-up drives live in one file that the program under test and the
// stand-in diskpart.exe both read and write: a line per drive, "SIZE
// REMOVABLE PRODUCT LAYOUT" with the layout as the hexadecimal bytes of the
// drive layout request's answer. Nothing when the file cannot be read or is
// malformed; a write replaces the file whole, or leaves it as it was.
std::optional<std::vector<TestDrive>> ReadTestDrives(const std::string& file);
bool WriteTestDrives(const std::string& file, const std::vector<TestDrive>& drives);

inline constexpr std::int64_t kMiB = 1048576;
extern const Guid kBasicData;
extern const Guid kRapidStart;

// A GPT partition entry as the system reports it, on whole MiB.
PartitionEntry GptEntry(std::int32_t number, std::int64_t startMiB, std::int64_t sizeMiB,
                        const Guid& type);
// A GPT drive of `sizeMiB` with the partitions given, as a fresh table has it.
TestDrive GptDrive(std::int64_t sizeMiB, std::vector<PartitionEntry> entries);

// (number, start MiB, size MiB, Rapid Start?) of each partition of a drive.
using Place = std::tuple<std::int32_t, std::int64_t, std::int64_t, bool>;
std::vector<Place> Places(const TestDrive& drive);

// The environment variable that names the file for both programs.
inline constexpr const char* kTestDrivesVariable = "HIBERNEST_TEST_DRIVES";

}  // namespace hibernest
