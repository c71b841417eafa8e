// nativecmd: hands its one argument to the command processor and ends with 0.
#include <string>
#include <vector>

#include "nativecmd/NativeCmd.h"
#include "platform/linux/LinuxLaunchEnvironment.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  hibernest::LinuxLaunchEnvironment system;
  return hibernest::RunNativeCmd(arguments, system);
}
