#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// The environment variable that names the file for both programs.
inline constexpr const char* kTestDrivesVariable = "HIBERNEST_TEST_DRIVES";

}  // namespace hibernest
