// Hibernest on Windows: the program on the system's own disk requests.
#include "app/WindowsProgram.h"
#include "platform/windows/SystemDeviceRequests.h"
#include "platform/windows/WindowsSystemVersion.h"

int main() {
  hibernest::SystemDeviceRequests devices;
  hibernest::WindowsSystemVersion system;
  return hibernest::RunWindowsProgram(devices, system);
}
