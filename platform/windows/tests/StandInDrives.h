#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "disk/Guid.h"
#include "platform/windows/tests/TestDrives.h"

namespace hibernest {

inline constexpr std::int64_t kMiB = 1048576;
extern const Guid kBasicData;
extern const Guid kRapidStart;
inline constexpr const char* kSetId = "set id=D3BFE2DE-3DAF-11DF-BA40-E3A556D89593";

// A GPT partition entry as the system reports it, on whole MiB.
PartitionEntry GptEntry(std::int32_t number, std::int64_t startMiB, std::int64_t sizeMiB,
                        const Guid& type);
// A GPT drive of `sizeMiB` with the partitions given, as a fresh table has it.
TestDrive GptDrive(std::int64_t sizeMiB, std::vector<PartitionEntry> entries);

// (number, start MiB, size MiB, Rapid Start?) of each partition of a drive.
using Place = std::tuple<std::int32_t, std::int64_t, std::int64_t, bool>;
std::vector<Place> Places(const TestDrive& drive);

// The folder the program writes its scripts to, with its closing backslash.
std::string TempFolder();

// A test of the Windows program end to end: made-up drives in a file of the
// test's own folder, named to the programs by HIBERNEST_TEST_DRIVES, and the
// stand-in diskpart.exe (at `standIn`) in the prefix's system folder, where
// the program looks for diskpart and nowhere else.
class StandInDrivesTest : public ::testing::Test {
 protected:
  explicit StandInDrivesTest(std::string standIn) : StandIn_(std::move(standIn)) {}
  void SetUp() override;
  void TearDown() override;

  std::vector<TestDrive> Drives() const;
  // Every script the stand-in got, its lines joined by " | ", and its command lines.
  std::vector<std::string> Scripts() const { return Lines("script:"); }
  std::vector<std::string> CommandLines() const { return Lines("command line: "); }

  std::filesystem::path folder;
  std::string drives;

 private:
  std::vector<std::string> Lines(const std::string& kind) const;

  std::string StandIn_;
};

}  // namespace hibernest
