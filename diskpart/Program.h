#pragma once

#include <optional>
#include <string>
#include <vector>

#include "disk/DriveOptions.h"
#include "diskpart/Interpreter.h"
#include "platform/CommandConsole.h"
#include "platform/FileSystems.h"
#include "platform/PartitionTables.h"

namespace hibernest {

inline constexpr const char* kDefaultBackupFolder = "/var/lib/hibernest/backups";
// A script longer than this is refused unread (a device or a runaway file given by mistake).
inline constexpr std::size_t kLongestScript = 1024 * 1024;

// The command line of hibernest-diskpart.
struct ProgramOptions {
  std::vector<ListedDrive> Drives;        // --disk, --removable-disk; empty: the machine's disks
  std::optional<std::string> ScriptPath;  // /S SCRIPT; nothing: standard input
  std::string BackupFolder = kDefaultBackupFolder;
  ScanExpectations Expected;  // --expect-disk, --expect-partition
  bool Help = false;
  std::string Error;  // empty when the command line was understood

  // `arguments` without the program's own name; `backupFromEnvironment` is the
  // value of HIBERNEST_BACKUP_DIR (empty when unset), which --backup-dir overrides.
  static ProgramOptions Parse(const std::vector<std::string>& arguments,
                              const std::string& backupFromEnvironment);
};

// Runs hibernest-diskpart on its ports: the help text, a script file, or
// standard input, and returns the exit status.
int RunDiskPart(const ProgramOptions& options, PartitionTables& tables, FileSystems& fileSystems,
                CommandConsole& console);

}  // namespace hibernest
