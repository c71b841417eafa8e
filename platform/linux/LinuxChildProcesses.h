#pragma once

#include <cstddef>
#include <memory>

#include "platform/ChildProcesses.h"

namespace hibernest {

// Children started with posix_spawn: a session of their own (no terminal, and
// a Ctrl+C meant for Hibernest does not reach them), standard input from
// /dev/null, standard output and standard error into one pipe, every signal at
// its default action and none blocked. A name without a folder is looked for
// along PATH. The end of a child is watched through a process descriptor, so a
// run ends with the child even when a program it left behind keeps the pipe open.
class LinuxChildProcesses final : public ChildProcesses {
 public:
  LinuxChildProcesses();

  ChildStart Start(const std::vector<std::string>& arguments) override;

  // Blocks until every child started here has ended and been waited for. The
  // program calls it before it exits, so closing the window never cuts off a
  // child that is still changing a disk.
  void WaitForAllEnded();
  // Children started here and not yet waited for.
  std::size_t Running() const;

  struct Tally;

 private:
  std::shared_ptr<Tally> Tally_;
};

}  // namespace hibernest
