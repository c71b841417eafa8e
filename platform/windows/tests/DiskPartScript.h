#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/windows/tests/TestDrives.h"

namespace hibernest {

// How a script went: diskpart's exit code and what it said.
struct DiskPartRun {
  std::uint32_t Exit = 0;
  std::string Output;
};

// Carries out a script on the made-up drives as Windows' diskpart does the
// commands Hibernest writes: select disk and partition, create partition
// primary (in the first gap that holds it, on 1 MiB bounds), set id, delete
// partition, shrink desired, extend and exit. It stops at the first command
// that fails, with exit code 1, or 2 for a command it does not know.
DiskPartRun RunDiskPartScript(std::vector<TestDrive>& drives, const std::string& script);

}  // namespace hibernest
