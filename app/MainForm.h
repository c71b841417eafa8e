#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "disk/DiskInfo.h"
#include "platform/Platform.h"

namespace hibernest {

// The main window as a plain model: all state of the window and its event
// handlers. A view renders it and feeds it the user's clicks and the timers.
class TMainForm {
 public:
  explicit TMainForm(Platform& platform);

  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  void FormCreate();
  // Closing is never refused, also not while a workflow runs.
  void FormClose();

  // The window's state; the name of each field is the name the log uses.
  bool DebugMode = false;
  bool DiskPartResize = false;  // PlatformCode is not 1, 2 or 3
  bool PartIdUseIo = false;     // PlatformCode is 1, 2 or 3
  bool NeedRestart = false;
  std::string ExePath;
  std::string TempDir;
  std::string ScriptPath;
  std::array<DiskInfo, kMaxDisks> Disks{};
  std::int32_t DiskCount = 0;
  std::int32_t DiskIndex = 0;
  std::int32_t PartIndex = -1;
  std::int32_t NewPartNum = 0;
  std::int32_t RapidStartDiskIndex = -1;
  std::int32_t RapidStartPartIndex = -1;
  std::uint32_t ExtendSizeInMB = 0;
  bool PartShrunk = false;
  std::int32_t FirstShownDisk = 0;
  std::string StatusText;
  std::int32_t StatusTick = 0;
  std::int32_t ExecuteStatus = 0;
  std::int32_t ExecuteStep = 0;
  std::uint32_t PhysicalMemorySize = 0;
  std::uint32_t PartSizeInMB = 0;
  std::uint32_t ErrorCode = 0;
  std::vector<std::string> ScriptLines;
  std::string StatusPrefix;

 private:
  Platform& Platform_;
};

}  // namespace hibernest
