#include "platform/windows/tests/StandInDrives.h"

#include <windows.h>

#include <fstream>

#include "platform/windows/SystemFolder.h"
#include "platform/windows/tests/WineTestPaths.h"

namespace hibernest {

namespace fs = std::filesystem;

const Guid kBasicData = *Guid::Parse("EBD0A0A2-B9E5-4433-87C0-68B9B7D26599");
const Guid kRapidStart = *Guid::Parse("D3BFE2DE-3DAF-11DF-BA40-E3A556D89593");

PartitionEntry GptEntry(std::int32_t number, std::int64_t startMiB, std::int64_t sizeMiB,
                        const Guid& type) {
  PartitionEntry entry;
  entry.PartitionStyle = 1;
  entry.StartingOffset = startMiB * kMiB;
  entry.PartitionLength = sizeMiB * kMiB;
  entry.PartitionNumber = number;
  entry.Gpt.PartitionType = type;
  entry.Gpt.PartitionId =
      *Guid::Parse("00000000-0000-4000-8000-0000000000" + std::to_string(10 + number));
  return entry;
}

TestDrive GptDrive(std::int64_t sizeMiB, std::vector<PartitionEntry> entries) {
  TestDrive drive;
  drive.Size = sizeMiB * kMiB;
  drive.Product = "Test_Disk";
  drive.Layout.PartitionStyle = 1;
  drive.Layout.GptDiskId = *Guid::Parse("11111111-2222-4333-8444-555555555555");
  drive.Layout.GptStartingUsableOffset = 34 * 512;
  drive.Layout.GptUsableLength = drive.Size - 67 * 512;
  drive.Layout.GptMaxPartitionCount = 128;
  drive.Layout.Entries = std::move(entries);
  return drive;
}

std::vector<Place> Places(const TestDrive& drive) {
  std::vector<Place> places;
  for (const PartitionEntry& e : drive.Layout.Entries) {
    if (e.PartitionLength == 0) continue;
    places.emplace_back(e.PartitionNumber, e.StartingOffset / kMiB, e.PartitionLength / kMiB,
                        e.Gpt.PartitionType == kRapidStart);
  }
  return places;
}

std::string TempFolder() {
  wchar_t temp[MAX_PATH];
  const DWORD length = GetTempPathW(MAX_PATH, temp);
  return fs::path(std::wstring(temp, length)).string();
}

void StandInDrivesTest::SetUp() {
  folder =
      fs::temp_directory_path() / ("hibernest-workflow-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(folder);
  drives = (folder / "drives.txt").string();
  SetEnvironmentVariableW(L"HIBERNEST_TEST_DRIVES", fs::path(drives).wstring().c_str());
  ASSERT_TRUE(CopyFileW(fs::path(WindowsPathOf(StandIn_)).wstring().c_str(),
                        fs::path(SystemFolder() + "diskpart.exe").wstring().c_str(), FALSE));
}

void StandInDrivesTest::TearDown() { fs::remove_all(folder); }

std::vector<TestDrive> StandInDrivesTest::Drives() const {
  return ReadTestDrives(drives).value_or(std::vector<TestDrive>{});
}

std::vector<std::string> StandInDrivesTest::Lines(const std::string& kind) const {
  std::ifstream in(fs::path(drives + ".diskpart.log"));
  std::vector<std::string> found;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("command line: ")) {
      if (kind != "script:") found.push_back(line.substr(kind.size()));
    } else if (line == "script:") {
      if (kind == "script:") found.emplace_back();
    } else if (kind == "script:" && !found.empty()) {
      found.back() += (found.back().empty() ? "" : " | ") + line;
    }
  }
  return found;
}

}  // namespace hibernest
