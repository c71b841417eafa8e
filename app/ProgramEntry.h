#pragma once

#include <string>

namespace hibernest {

class Application;
class ConsoleOutput;
class InstanceRegistry;
class Pause;
class ProcessEnvironment;
struct Platform;

// The window message that a start with /UNINSTALL sends a running instance.
constexpr unsigned kUninstallMessage = 33182;
// How long an /UNINSTALL start waits after signalling the running instance.
constexpr int kUninstallWaitMs = 5000;

// The name that marks a running instance: the program file's name.
std::string InstanceName(Platform& platform);

// The ports that the start decision needs: all that a program entry without
// the window's and the disks' adapters (the Windows build so far) can fill.
struct EntryPorts {
  ProcessEnvironment& process;
  ConsoleOutput& console;
  InstanceRegistry& instances;
  Pause& pause;
};

// Decides whether this start may run the program: only one instance at a
// time, and a start with /UNINSTALL only signals a running instance.
bool CheckSingleInstance(const EntryPorts& ports);
bool CheckSingleInstance(Platform& platform);

// The program entry. Exit code 0 on every path; an error that escapes is shown
// with the application's standard display.
int RunProgram(Platform& platform, Application& application);

}  // namespace hibernest
