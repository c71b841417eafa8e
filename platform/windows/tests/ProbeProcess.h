#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/windows/WindowsChildProcesses.h"
#include "platform/windows/tests/WineTestPaths.h"

namespace hibernest {

// The probe program (WindowsProbe.cpp) started as a second, real process.
class ProbeProcess {
 public:
  explicit ProbeProcess(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), WindowsPathOf(HIBERNEST_PROBE));
    ChildStart start = Children_.Start(arguments);
    Child_ = std::move(start.Child);
    Failure_ = start.Failure;
  }
  bool Started() const { return Child_ != nullptr; }
  const std::string& Failure() const { return Failure_; }

  // The next line the probe writes, without its line end; empty at its end.
  std::string ReadLine() {
    std::string line;
    char c = 0;
    while (Child_->ReadOutput(&c, 1) == 1 && c != '\n') {
      if (c != '\r') line += c;
    }
    return line;
  }
  std::uint32_t WaitForExit() { return Child_->WaitForExit(); }

 private:
  WindowsChildProcesses Children_;
  std::unique_ptr<ChildProcess> Child_;
  std::string Failure_;
};

}  // namespace hibernest
