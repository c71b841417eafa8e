// hibernest-diskpart: runs a partitioning script (or commands typed on standard
// input) against the drive list that Hibernest uses, and ends with its status.
#include <cstdlib>
#include <string>
#include <vector>

#include "diskpart/Program.h"
#include "platform/linux/LinuxChildProcesses.h"
#include "platform/linux/LinuxDiskDevices.h"
#include "platform/linux/LinuxFileSystems.h"
#include "platform/linux/LinuxPartitionTables.h"
#include "platform/linux/StandardConsole.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const char* backupFolder = std::getenv("HIBERNEST_BACKUP_DIR");
  const hibernest::ProgramOptions options =
      hibernest::ProgramOptions::Parse(arguments, backupFolder != nullptr ? backupFolder : "");
  // The drive list exactly as Hibernest takes it, so disk N is the same disk for both.
  const hibernest::LinuxDiskDevices devices(options.Drives);
  hibernest::LinuxPartitionTables tables(devices.Drives(), options.BackupFolder);
  hibernest::LinuxChildProcesses children;
  hibernest::StandardConsole console;
  hibernest::LinuxFileSystems fileSystems(children, &console);
  return hibernest::RunDiskPart(options, tables, fileSystems, console);
}
