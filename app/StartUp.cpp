// The start and the end of the main window: installed memory, the system's
// way of working, the first inventory, the first picture, and the release of
// the shared system objects.
#include <string>

#include "app/MainForm.h"
#include "app/ReadinessCheck.h"
#include "diag/DebugConsole.h"
#include "disk/Disk.h"
#include "platform/DiskAccess.h"
#include "platform/Prompt.h"
#include "platform/RapidStartWakeup.h"
#include "platform/ReadinessFacts.h"
#include "platform/ScriptFiles.h"
#include "system/OsVersion.h"
#include "system/WakeupSettings.h"
#include "system/WmiInfo.h"

namespace hibernest {
namespace {

constexpr const char* kRightsTitle = "Administrator rights";
constexpr const char* kRightsQuestion =
    "Administrator rights are needed to see and change the disks. Ask for them again?";

}  // namespace

void TMainForm::ContinueConstruction() {
  TDebugConsole& log = TDebugConsole::GetInstance(false);
  // Where the window runs as the user, this is where an administrator is asked.
  AccessRefusal = Platform_.access.Refusal();
  if (!AccessRefusal.empty()) log.WriteLine("DiskAccess=" + AccessRefusal);
  ReadThroughDiskPorts();
  // Without the firmware's device a hibernation partition is never used: the log says so.
  const CheckItem device = FirmwareDeviceCheck(Platform_.readiness.RapidStartDevice());
  log.WriteLine("RapidStartDevice=" + device.Detail);
  if (device.Answer == CheckAnswer::No) log.WriteLine(device.Advice);
  // When a sleeping machine wakes to enter Rapid Start, where the system tells.
  if (const WakeupState wakeup = Platform_.wakeup.Read(); wakeup.Values) {
    log.WriteLine("RapidStartWakeup=" + DescribeWakeup(*wakeup.Values));
  }

  PlatformCode = TOsVersion::GetInstance(Platform_.system).PlatformCode;
  const bool olderWay = PlatformCode == PlatformNt || PlatformCode == PlatformNt52Ia64 ||
                        PlatformCode == PlatformNt52X64;
  DiskPartResize = !olderWay;
  PartIdUseIo = olderWay;

  // The first inventory; nothing is drawn before the window is shown.
  ScanDisks();
  FindRapidStartPart();
  FindInterruptedChange();
}

void TMainForm::ReadThroughDiskPorts() {
  TDebugConsole& log = TDebugConsole::GetInstance(false);
  // Nobody else may enter the script's folder, so nobody can put a link or a
  // file of their own where the script goes. Without one no script is written.
  const std::string scriptFolder = Platform_.scripts.PrivateFolder(TempDir);
  ScriptPath = scriptFolder.empty() ? std::string() : scriptFolder + kScriptFileName;
  TWmiInfo& memory = TWmiInfo::GetInstance(Platform_.memory);
  PhysicalMemorySize = memory.GetPhysicalMemorySize();
  MemoryUnknownReason = memory.UnknownReason();
  log.WriteLine("PhysicalMemorySize=" + std::to_string(PhysicalMemorySize));
  if (PhysicalMemorySize == 0) {
    log.WriteLine("The installed memory is unknown (" + MemoryUnknownReason +
                  "): the size falls back to the smallest");
  }
}

void TMainForm::FormShow() {
  SelectPartSizeItem(PhysicalMemorySize);
  LogSizeAgainstMemory(ChosenSizeInMB(), PhysicalMemorySize);
  ShowDisks();
  DiskPanelCtrl(DiskIndex);
  UpdateControls();
}

void TMainForm::AskForDiskRights() {
  TDebugConsole& log = TDebugConsole::GetInstance(false);
  while (!AccessRefusal.empty()) {
    if (Platform_.prompt.AskYesNoWarning(kRightsTitle, kRightsQuestion) != PromptAnswer::Yes) {
      return;
    }
    if (!Platform_.access.AskAgain()) {
      AccessRefusal = Platform_.access.Refusal();
      log.WriteLine("DiskAccess=" + AccessRefusal);
      continue;
    }
    AccessRefusal.clear();
    log.WriteLine("DiskAccess=granted");
    // The memory read before the rights came found nothing: it is read again.
    TWmiInfo::ReleaseInstance();
    ReadThroughDiskPorts();
    ScanDisks();
    FindRapidStartPart();
    FindInterruptedChange();
    FormShow();
  }
}

void TMainForm::FormDestroy() {
  TOsVersion::ReleaseInstance();
  TWmiInfo::ReleaseInstance();
  TDisk::ReleaseInstance();
}

}  // namespace hibernest
