#pragma once

#include <memory>

namespace hibernest {

class ChangeRecord;
class ChildProcesses;
class ConsoleOutput;
class Dispatcher;
class DiskAccess;
class DiskDevices;
class DriveKinds;
class InstanceRegistry;
class MemoryModules;
class Pause;
class PowerControl;
class ProcessEnvironment;
class Prompt;
class RapidStartWakeup;
class ReadinessFacts;
class ScriptFiles;
class SystemVersion;

// Every port the core reaches the operating system through. The program entry
// fills it with the Linux adapters; tests fill it with fakes.
struct Platform {
  ProcessEnvironment& process;
  ConsoleOutput& console;
  InstanceRegistry& instances;
  Pause& pause;
  ScriptFiles& scripts;
  // Shared with every run of a child: a run that outlives the window keeps them alive.
  std::shared_ptr<ChildProcesses> children;
  std::shared_ptr<Dispatcher> dispatcher;
  DiskDevices& disks;
  DriveKinds& driveKinds;
  MemoryModules& memory;
  SystemVersion& system;
  PowerControl& power;
  Prompt& prompt;
  ReadinessFacts& readiness;
  // Whether the disks can be reached at all; the other disk ports answer nothing when not.
  DiskAccess& access;
  // The Rapid Start device's wake-up settings: through the helper where they need rights.
  RapidStartWakeup& wakeup;
  // The note of a change in progress, which a power cut leaves behind: through the helper
  // where it needs rights.
  ChangeRecord& changes;
};

}  // namespace hibernest
