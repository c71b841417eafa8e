#include "platform/windows/tests/StandInDrives.h"

#include <windows.h>

#include <fstream>

#include "platform/windows/SystemFolder.h"
#include "platform/windows/WideText.h"
#include "platform/windows/tests/WineTestPaths.h"

namespace hibernest {

namespace fs = std::filesystem;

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
  SetEnvironmentVariableW(WideFromUtf8(kTestDrivesVariable).c_str(),
                          fs::path(drives).wstring().c_str());
  // FALSE lets the copy replace a diskpart.exe that is already there, such as one from an earlier
  // test.
  ASSERT_TRUE(CopyFileW(fs::path(WindowsPathOf(StandIn_)).wstring().c_str(),
                        fs::path(SystemFolder() + "diskpart.exe").wstring().c_str(), FALSE));
}

void StandInDrivesTest::TearDown() { fs::remove_all(folder); }

std::vector<TestDrive> StandInDrivesTest::Drives() const {
  // An unreadable or malformed file looks the same as one without drives.
  return ReadTestDrives(drives).value_or(std::vector<TestDrive>{});
}

std::vector<std::string> StandInDrivesTest::Lines(const std::string& kind) const {
  std::ifstream in(fs::path(drives + ".diskpart.log"));
  std::vector<std::string> found;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // These two kinds are sorted out first, whatever is asked for, so that they never end up
    // inside a script's text.
    if (line.starts_with("command line: ") || line.starts_with("started as: ")) {
      if (line.starts_with(kind)) found.push_back(line.substr(kind.size()));
    } else if (line == "script:") {
      if (kind == "script:") found.emplace_back();
    } else if (kind == "script:" && !found.empty()) {
      // A script of the lines "list disk" and "exit" becomes the one entry "list disk | exit".
      found.back() += (found.back().empty() ? "" : " | ") + line;
    }
  }
  return found;
}

}  // namespace hibernest
