#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "disk/DriveOptions.h"
#include "platform/ChangeRecord.h"
#include "platform/ChildProcesses.h"
#include "platform/DiskAccess.h"
#include "platform/DiskDevices.h"
#include "platform/FirmwareTables.h"
#include "platform/RapidStartWakeup.h"
#include "platform/ScriptFiles.h"

namespace hibernest {

class HelperClient;
class LinuxChildProcesses;

// The ports that need administrator rights on Linux: the disks, the firmware's
// tables, the script files, the interpreter's runs, the Rapid Start device's
// wake-up settings and the note of a change in progress. A process that has the rights (root), or
// needs none (only image files were named), gets the system's own adapters. Any other gets the
// remote ones, whose privileged helper pkexec starts the first time one of them
// is asked.
class PrivilegedPorts {
 public:
  // `smbiosFile`: a table file that stands in for the firmware's, and `sysfsTree`: a
  // folder that stands in for /sys, both read here; `programFolder`: where this
  // program lies, and so the helper in a build tree.
  PrivilegedPorts(const std::vector<ListedDrive>& drives, const std::string& smbiosFile,
                  const std::string& sysfsTree, const std::string& programFolder);
  // Ends the helper, after a run in progress.
  ~PrivilegedPorts();

  // Whether the helper is used. Root, or image files only: no.
  static bool NeedHelper(bool root, const std::vector<ListedDrive>& drives);
  // What starts the helper: pkexec, its path, and the drives named.
  static std::vector<std::string> HelperCommand(const std::string& programFolder,
                                                const std::vector<ListedDrive>& drives);

  // The drives as the interpreter is told them, links resolved as the helper resolves them.
  const std::vector<ListedDrive>& Drives() const { return Drives_; }
  DiskDevices& Disks() { return *Disks_; }
  FirmwareTables& Firmware() { return *Firmware_; }
  ScriptFiles& Scripts() { return *Scripts_; }
  std::shared_ptr<ChildProcesses> Children() { return Children_; }
  DiskAccess& Access() { return *Access_; }
  RapidStartWakeup& Wakeup() { return *Wakeup_; }
  ChangeRecord& Changes() { return *Changes_; }
  // Blocks until every run of the interpreter that this process started has ended.
  void WaitForRuns();

 private:
  std::vector<ListedDrive> Drives_;
  std::unique_ptr<HelperClient> Helper_;
  std::unique_ptr<ScriptFiles> LocalScripts_;
  std::unique_ptr<DiskDevices> Disks_;
  std::unique_ptr<FirmwareTables> Firmware_;
  std::unique_ptr<ScriptFiles> Scripts_;
  std::shared_ptr<ChildProcesses> Children_;
  std::shared_ptr<LinuxChildProcesses> LocalChildren_;  // in-process runs only
  std::unique_ptr<DiskAccess> GrantedAccess_;
  std::unique_ptr<RapidStartWakeup> Wakeup_;
  std::unique_ptr<ChangeRecord> Changes_;
  DiskAccess* Access_ = nullptr;
};

}  // namespace hibernest
