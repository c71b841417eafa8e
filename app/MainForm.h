#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/Controls.h"
#include "disk/DiskInfo.h"
#include "disk/DriveOptions.h"
#include "platform/Platform.h"

namespace hibernest {

class TExecuteProgram;

// The partitioning command interpreter that runs the scripts, looked for beside
// Hibernest's own program first, then along PATH.
inline constexpr const char* kDiskPartProgram = "hibernest-diskpart";
// The launcher that runs the interpreter through the command processor when
// PlatformCode is 2 or 3; looked for beside Hibernest's own program only.
inline constexpr const char* kLauncherProgram = "nativecmd";
// The script file's name in the private folder.
inline constexpr const char* kScriptFileName = "DPINPUT.TXT";

// The main window as a plain model: all state of the window and its event
// handlers. A view renders it and feeds it the user's clicks and the timers.
class TMainForm {
 public:
  explicit TMainForm(Platform& platform);
  // Detaches a run still in progress, as closing does.
  ~TMainForm();

  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  void FormCreate();
  // Closing is never refused, also not while a workflow runs. A script run in
  // progress is detached: it touches the window no more, and its end is not
  // reported; the program waits for the child before it exits.
  void FormClose();

  // Script execution (ScriptExecution.cpp).
  // Logs and saves ScriptLines to ScriptPath, starts the interpreter on it in
  // the background and empties ScriptLines. When the script cannot be saved
  // the reason is logged and nothing is started (ExecuteStatus stays 0).
  void CallDiskPart();
  // Starts one background run of `commandLine`; ExecuteStatus becomes 1.
  void RunDiskPart(const std::string& commandLine);
  // The end of a run, on the user-interface thread: ExecuteStatus becomes 2
  // and the exit code is logged.
  void DiskPartTerminated(TExecuteProgram& sender);
  // The command line that runs the script at ScriptPath on this system; nothing
  // when a program's path cannot be written on a command line.
  std::optional<std::string> DiskPartCommandLine();

  // The window's state; the name of each field is the name the log uses.
  bool DebugMode = false;
  bool DiskPartResize = false;  // PlatformCode is not 1, 2 or 3
  bool PartIdUseIo = false;     // PlatformCode is 1, 2 or 3
  bool NeedRestart = false;
  std::string ExePath;
  std::string TempDir;
  std::string ScriptPath;  // DPINPUT.TXT in a folder under TempDir that only the user may enter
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
  // The system's classification: 2 and 3 run the interpreter through the launcher.
  std::int32_t PlatformCode = -1;
  // The drives Hibernest was given (--disk, --removable-disk), in order; empty:
  // the machine's own disks. The interpreter is given the same list, so its
  // "select disk N" is the drive that DiskNum N names here.
  std::vector<ListedDrive> ListedDrives;
  // Receives the interpreter's output; never shown.
  TRichEdit ConsoleRichEdit;

 private:
  Platform& Platform_;
};

}  // namespace hibernest
