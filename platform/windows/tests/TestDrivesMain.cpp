// Hibernest's Windows program on the made-up drives of the file that
// HIBERNEST_TEST_DRIVES names, for the end-to-end tests under Wine. With
// HIBERNEST_TEST_AS_32_BIT set it is told what a 32-bit Hibernest is told on
// this 64-bit system (WOW64), so the codes of the 32-bit build are reached.
#include <cstdlib>

#include "app/WindowsProgram.h"
#include "platform/windows/WindowsSystemVersion.h"
#include "platform/windows/tests/FileDeviceRequests.h"
#include "platform/windows/tests/TestDrives.h"

namespace {

class As32BitProgram final : public hibernest::SystemVersion {
 public:
  hibernest::VersionRecord ReadVersion() override {
    hibernest::VersionRecord record = System_.ReadVersion();
    record.Wow64 = true;
    record.Bits = 32;
    return record;
  }

 private:
  hibernest::WindowsSystemVersion System_;
};

}  // namespace

int main() {
  const char* file = std::getenv(hibernest::kTestDrivesVariable);
  hibernest::FileDeviceRequests devices(file != nullptr ? file : "");
  hibernest::WindowsSystemVersion native;
  As32BitProgram wow64;
  hibernest::SystemVersion& system = std::getenv("HIBERNEST_TEST_AS_32_BIT") != nullptr
                                         ? static_cast<hibernest::SystemVersion&>(wow64)
                                         : native;
  return hibernest::RunWindowsProgram(devices, system);
}
