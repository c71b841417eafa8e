// Hibernest on Windows: the program on the system's own disk requests.
#include "app/WindowsProgram.h"
#include "platform/windows/SystemDeviceRequests.h"

int main() {
  hibernest::SystemDeviceRequests devices;
  return hibernest::RunWindowsProgram(devices);
}
