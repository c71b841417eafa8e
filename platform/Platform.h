#pragma once

namespace hibernest {

class ConsoleOutput;
class InstanceRegistry;
class Pause;
class ProcessEnvironment;

// Every port the core reaches the operating system through. The program entry
// fills it with the Linux adapters; tests fill it with fakes.
struct Platform {
  ProcessEnvironment& process;
  ConsoleOutput& console;
  InstanceRegistry& instances;
  Pause& pause;
};

}  // namespace hibernest
