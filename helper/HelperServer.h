#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "disk/DriveOptions.h"
#include "platform/ChangeRecord.h"
#include "platform/ChildProcesses.h"
#include "platform/DiskDevices.h"
#include "platform/FirmwareTables.h"
#include "platform/RapidStartWakeup.h"
#include "platform/ScriptFiles.h"
#include "platform/remote/HelperWire.h"

namespace hibernest {

// Where the helper's answers go; called from more than one thread.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual void Send(const Frame& frame) = 0;
};

// What the helper works on, settled before the first request and never changed by one.
struct HelperSetup {
  // The whole disks the helper reads and the interpreter reaches, in drive order.
  std::vector<ListedDrive> Drives;
  // True when the drives were named on the helper's command line: the
  // interpreter is then told the same list; else it finds the machine's own.
  bool DrivesNamed = false;
  // A folder that only root may enter, ending in '/': the one place scripts go.
  std::string ScriptFolder;
  InterpreterProgram Interpreter;
};

// The ports the helper serves, on the system's own adapters.
struct HelperPorts {
  DiskDevices& disks;
  FirmwareTables& firmware;
  ScriptFiles& scripts;
  ChildProcesses& children;
  // The Rapid Start device it found itself in the system's sysfs.
  RapidStartWakeup& wakeup;
  // The note of a change in progress, in the system's own folder for it.
  ChangeRecord& changes;
};

// The privileged side of the window's disk ports: answers one request frame at
// a time. It reads only the disks of its setup, writes only scripts that parse
// into its own folder, starts nothing but the interpreter on such a script
// with arguments it builds itself, and changes the Rapid Start device's
// wake-up settings only as far as a change it checked asks. A request it cannot read or will not
// serve gets an Error frame and changes nothing; nothing the window sends restarts the machine or
// reaches another path.
class HelperServer {
 public:
  HelperServer(HelperPorts ports, HelperSetup setup, FrameSink& sink);
  // Waits for a running interpreter: a change is never cut off.
  ~HelperServer();

  HelperServer(const HelperServer&) = delete;
  HelperServer& operator=(const HelperServer&) = delete;

  // Answers `request`; false when the conversation must end (a wrong
  // protocol version, or a request before the greeting).
  bool Handle(const Frame& request);
  // Blocks until the running interpreter, if any, has ended and its end was sent.
  void WaitForRun();

 private:
  struct Answer {
    std::string Fields;  // the Reply's fields, when Error is empty
    std::string Error;
  };
  Answer Serve(FrameKind kind, WireReader& in);
  Answer Greet(WireReader& in);
  Answer AboutDrive(FrameKind kind, WireReader& in);
  Answer WriteScript(WireReader& in);
  Answer ChangeWakeup(WireReader& in);
  Answer KeepChangeNote(WireReader& in);
  // Starts the interpreter into `child`; the Error says why when it is left empty.
  Answer StartInterpreter(WireReader& in, std::unique_ptr<ChildProcess>& child);
  // Whether `path` is one of the setup's drives or a volume on one.
  bool IsOwnPath(const std::string& path) const;
  // The interpreter's argument vector for the window's, built from the
  // helper's own values; nothing when the window's asks for anything else.
  std::optional<std::vector<std::string>> InterpreterArguments(
      const std::vector<std::string>& asked, std::string& why) const;
  void Relay(std::uint32_t id, std::unique_ptr<ChildProcess> child);

  HelperPorts Ports_;
  HelperSetup Setup_;
  FrameSink& Sink_;
  bool Greeted_ = false;
  std::set<std::string> WrittenScripts_;
  std::thread Run_;
  std::atomic<bool> Running_ = false;
};

}  // namespace hibernest
