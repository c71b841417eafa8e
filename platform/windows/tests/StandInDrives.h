#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/windows/tests/TestDrives.h"

namespace hibernest {

inline constexpr const char* kSetId = "set id=D3BFE2DE-3DAF-11DF-BA40-E3A556D89593";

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
  // Every script the stand-in got, its lines joined by " | ", its command lines, and the
  // program file each start ran with the process's width ("C:\...\diskpart.exe (64-bit)").
  std::vector<std::string> Scripts() const { return Lines("script:"); }
  std::vector<std::string> CommandLines() const { return Lines("command line: "); }
  std::vector<std::string> StartedAs() const { return Lines("started as: "); }

  std::filesystem::path folder;
  std::string drives;

 private:
  std::vector<std::string> Lines(const std::string& kind) const;

  std::string StandIn_;
};

}  // namespace hibernest
