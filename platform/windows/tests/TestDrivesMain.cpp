// Hibernest's Windows program on the made-up drives of the file that
// HIBERNEST_TEST_DRIVES names, for the end-to-end tests under Wine.
#include <cstdlib>

#include "app/WindowsProgram.h"
#include "platform/windows/tests/FileDeviceRequests.h"
#include "platform/windows/tests/TestDrives.h"

int main() {
  const char* file = std::getenv(hibernest::kTestDrivesVariable);
  hibernest::FileDeviceRequests devices(file != nullptr ? file : "");
  return hibernest::RunWindowsProgram(devices);
}
