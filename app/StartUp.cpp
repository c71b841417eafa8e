// The start and the end of the main window: installed memory, the system's
// way of working, the first inventory, the first picture, and the release of
// the shared system objects.
#include <string>

#include "app/MainForm.h"
#include "app/ReadinessCheck.h"
#include "diag/DebugConsole.h"
#include "disk/Disk.h"
#include "platform/ReadinessFacts.h"
#include "system/OsVersion.h"
#include "system/WmiInfo.h"

namespace hibernest {

void TMainForm::ContinueConstruction() {
  TDebugConsole& log = TDebugConsole::GetInstance(false);
  PhysicalMemorySize = TWmiInfo::GetInstance(Platform_.memory).GetPhysicalMemorySize();
  log.WriteLine("PhysicalMemorySize=" + std::to_string(PhysicalMemorySize));
  // Without the firmware's device a hibernation partition is never used: the log says so.
  const CheckItem device = FirmwareDeviceCheck(Platform_.readiness.RapidStartDevice());
  log.WriteLine("RapidStartDevice=" + device.Detail);
  if (device.Answer == CheckAnswer::No) log.WriteLine(device.Advice);

  PlatformCode = TOsVersion::GetInstance(Platform_.system).PlatformCode;
  const bool olderWay = PlatformCode == PlatformNt || PlatformCode == PlatformNt52Ia64 ||
                        PlatformCode == PlatformNt52X64;
  DiskPartResize = !olderWay;
  PartIdUseIo = olderWay;

  // The first inventory; nothing is drawn before the window is shown.
  ScanDisks();
  FindRapidStartPart();
}

void TMainForm::FormShow() {
  SelectPartSizeItem(PhysicalMemorySize);
  const auto item = static_cast<std::size_t>(PartSizeComboBox.ItemIndex);
  if (item < PartSizeComboBox.Items.size()) {
    LogSizeAgainstMemory(PartSizeComboBox.Items[item].Tag, PhysicalMemorySize);
  }
  ShowDisks();
  DiskPanelCtrl(DiskIndex);
  UpdateControls();
}

void TMainForm::FormDestroy() {
  TOsVersion::ReleaseInstance();
  TWmiInfo::ReleaseInstance();
  TDisk::ReleaseInstance();
}

}  // namespace hibernest
