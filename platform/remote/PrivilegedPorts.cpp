#include "platform/remote/PrivilegedPorts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/linux/LinuxChangeRecord.h"
#include "platform/linux/LinuxChildProcesses.h"
#include "platform/linux/LinuxDiskDevices.h"
#include "platform/linux/LinuxFirmwareTables.h"
#include "platform/linux/LinuxRapidStartWakeup.h"
#include "platform/linux/LinuxScriptFiles.h"
#include "platform/remote/HelperClient.h"
#include "platform/remote/RemoteChangeRecord.h"
#include "platform/remote/RemoteChildProcesses.h"
#include "platform/remote/RemoteDiskDevices.h"
#include "platform/remote/RemoteFirmwareTables.h"
#include "platform/remote/RemoteRapidStartWakeup.h"
#include "platform/remote/RemoteScriptFiles.h"

namespace hibernest {
namespace {

constexpr const char* kHelperName = "hibernest-helper";

bool IsBlockDevice(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISBLK(info.st_mode);
}

// A block device by the node its links lead to, as the helper names it; an image file as given.
ListedDrive Resolved(const ListedDrive& drive) {
  if (!IsBlockDevice(drive.Path)) return drive;
  char resolved[PATH_MAX];
  return ::realpath(drive.Path.c_str(), resolved) ? ListedDrive{resolved, drive.Removable} : drive;
}

}  // namespace

PrivilegedPorts::PrivilegedPorts(const std::vector<ListedDrive>& drives,
                                 const std::string& smbiosFile, const std::string& sysfsTree,
                                 const std::string& programFolder) {
  for (const ListedDrive& drive : drives) Drives_.push_back(Resolved(drive));
  if (!NeedHelper(::geteuid() == 0, drives)) {
    Changes_ = std::make_unique<LinuxChangeRecord>(LinuxChangeRecord::FolderFor(::geteuid() == 0));
    Wakeup_ = std::make_unique<LinuxRapidStartWakeup>(sysfsTree.empty() ? "/sys" : sysfsTree);
    Disks_ = std::make_unique<LinuxDiskDevices>(drives);
    Firmware_ = std::make_unique<LinuxFirmwareTables>(smbiosFile);
    Scripts_ = std::make_unique<LinuxScriptFiles>();
    LocalChildren_ = std::make_shared<LinuxChildProcesses>();
    Children_ = LocalChildren_;
    GrantedAccess_ = std::make_unique<GrantedDiskAccess>();
    Access_ = GrantedAccess_.get();
    return;
  }
  Helper_ = std::make_unique<HelperClient>(HelperCommand(programFolder, Drives_));
  LocalScripts_ = std::make_unique<LinuxScriptFiles>();
  Disks_ = std::make_unique<RemoteDiskDevices>(*Helper_);
  // A table file named on the command line is the user's own: read here, no rights needed.
  Firmware_ =
      smbiosFile.empty()
          ? std::unique_ptr<FirmwareTables>(std::make_unique<RemoteFirmwareTables>(*Helper_))
          : std::make_unique<LinuxFirmwareTables>(smbiosFile);
  Scripts_ = std::make_unique<RemoteScriptFiles>(*Helper_, *LocalScripts_);
  Children_ = std::make_shared<RemoteChildProcesses>(*Helper_);
  Access_ = Helper_.get();
  Changes_ = std::make_unique<RemoteChangeRecord>(*Helper_);
  // A tree named on the command line is the user's own: read and written here. The helper
  // changes the system's only.
  Wakeup_ =
      sysfsTree.empty()
          ? std::unique_ptr<RapidStartWakeup>(std::make_unique<RemoteRapidStartWakeup>(*Helper_))
          : std::make_unique<LinuxRapidStartWakeup>(sysfsTree);
}

PrivilegedPorts::~PrivilegedPorts() = default;

bool PrivilegedPorts::NeedHelper(bool root, const std::vector<ListedDrive>& drives) {
  if (root) return false;
  if (drives.empty()) return true;  // the machine's own disks
  for (const ListedDrive& drive : drives) {
    if (IsBlockDevice(drive.Path)) return true;
  }
  return false;
}

std::vector<std::string> PrivilegedPorts::HelperCommand(const std::string& programFolder,
                                                        const std::vector<ListedDrive>& drives) {
  // Beside the program in a build tree; where the package installs it otherwise.
  std::string helper = programFolder + "/" + kHelperName;
  if (::access(helper.c_str(), X_OK) != 0) helper = HIBERNEST_HELPER_PATH;
  std::vector<std::string> command = {"pkexec", helper};
  for (const ListedDrive& drive : drives) {
    command.insert(command.end(), {drive.Removable ? "--removable-disk" : "--disk", drive.Path});
  }
  return command;
}

void PrivilegedPorts::WaitForRuns() {
  // The helper's runs end before the helper does, which the destructor waits for.
  if (LocalChildren_) LocalChildren_->WaitForAllEnded();
}

}  // namespace hibernest
