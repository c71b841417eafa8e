#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hibernest {

// One started child process: its output and its end.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;

  // Blocks until output is there and reads at most `capacity` bytes of it into
  // `buffer`; 0 when no more will come (the child has ended and everything it
  // wrote before is read). Never busy-waits.
  virtual std::size_t ReadOutput(char* buffer, std::size_t capacity) = 0;
  // Blocks until the child has ended; its exit code (128 + n after signal n),
  // or 0xFFFFFFFF when the end cannot be learnt.
  virtual std::uint32_t WaitForExit() = 0;
};

// Either a started child or why none could be started.
struct ChildStart {
  std::unique_ptr<ChildProcess> Child;
  std::string Failure;  // empty when Child is set
};

// Starts programs as hidden children.
class ChildProcesses {
 public:
  virtual ~ChildProcesses() = default;

  // Starts arguments[0] (a name without a folder is looked for along PATH) with
  // the given argument vector, the parent's environment and current folder, no
  // terminal, nothing to read on standard input, and standard output and
  // standard error in one stream for ReadOutput.
  virtual ChildStart Start(const std::vector<std::string>& arguments) = 0;
};

}  // namespace hibernest
