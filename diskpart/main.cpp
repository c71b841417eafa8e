// hibernest-diskpart: runs a partitioning script (or commands typed on standard
// input) against the drive list that Hibernest uses, and ends with its status.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "diskpart/Program.h"
#include "platform/linux/LinuxChildProcesses.h"
#include "platform/linux/LinuxDiskDevices.h"
#include "platform/linux/LinuxFileSystems.h"
#include "platform/linux/LinuxPartitionTables.h"
#include "platform/linux/StandardConsole.h"

namespace {

// The module preloaded into ntfsresize: beside this program in a build tree,
// else where it is installed.
std::string OrderedWritesModule() {
  std::error_code error;
  const auto folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
  if (error) return {};
  for (const auto& candidate :
       {folder / "hibernest-ordered-writes.so",
        folder / HIBERNEST_ORDERED_WRITES_FROM_BIN / "hibernest-ordered-writes.so"}) {
    if (std::filesystem::is_regular_file(candidate, error)) return candidate.lexically_normal();
  }
  return {};
}

}  // namespace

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
  hibernest::LinuxFileSystems fileSystems(children, &console, OrderedWritesModule(),
                                          options.BackupFolder);
  return hibernest::RunDiskPart(options, tables, fileSystems, console);
}
