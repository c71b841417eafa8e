#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/Controls.h"
#include "platform/ChildProcesses.h"
#include "platform/Dispatcher.h"

namespace hibernest {

// Runs one command line as a hidden child process on a thread of its own.
// Everything the child writes to standard output and standard error is
// appended to an output control, and its exit code lands in a variable of the
// caller; both are touched on the user-interface thread only, through the
// dispatcher. The end notification OnTerminate follows on the user-interface
// thread once the child has ended, its output is all appended and the run's
// thread is gone, so the program may end right after it.
//
// One object serves one run and owns itself from Start on: it is freed after
// its end notification. A run whose dispatcher was detached (the window closed)
// runs on until the child ends, appends nothing more, writes no exit code,
// raises no end notification, and frees itself all the same.
class TExecuteProgram : public std::enable_shared_from_this<TExecuteProgram> {
  struct Passkey {};

 public:
  using TNotifyEvent = std::function<void(TExecuteProgram& sender)>;

  // The largest piece of output handed to the control at once (1 MiB, what a
  // full pipe may hold). Every hand-over is one round trip to the
  // user-interface thread, so small pieces would make a large output slow to
  // collect; a child that writes little hands over what it wrote.
  static constexpr std::size_t kOutputChunk = 1 << 20;

  // A runner for one run. Created suspended it waits for Start; otherwise it
  // starts at once, with the empty command line (which only writes 0).
  // `outputControl` and `exitCodeTarget` may be null; they must live until the
  // end notification, or until the dispatcher is detached.
  static std::shared_ptr<TExecuteProgram> Create(bool createSuspended, TRichEdit* outputControl,
                                                 std::uint32_t* exitCodeTarget,
                                                 std::shared_ptr<ChildProcesses> children,
                                                 std::shared_ptr<Dispatcher> dispatcher);

  TExecuteProgram(Passkey, TRichEdit* outputControl, std::uint32_t* exitCodeTarget,
                  std::shared_ptr<ChildProcesses> children, std::shared_ptr<Dispatcher> dispatcher);
  ~TExecuteProgram();
  TExecuteProgram(const TExecuteProgram&) = delete;
  TExecuteProgram& operator=(const TExecuteProgram&) = delete;

  // Before Start: the command line (split by the rules of exec/CommandLine.h)
  // and the process-creation flags. Linux knows no such flags; they are kept
  // for the caller and change nothing.
  void SetCommand(std::string commandLine, std::uint32_t creationFlags);
  // Starts the run on a new thread and returns at once; a second call does nothing.
  void Start();

  // The end notification; runs on the user-interface thread.
  TNotifyEvent OnTerminate;
  // Called with each piece of output as it comes, on the user-interface
  // thread, after it is appended to the output control. Pieces end anywhere,
  // also inside a line.
  std::function<void(std::string_view piece)> OnOutput;

  const std::string& CommandLine() const { return CommandLine_; }
  std::uint32_t CreationFlags() const { return CreationFlags_; }
  // Why the program could not be started; empty when it ran. Read it in OnTerminate.
  const std::string& StartFailure() const { return StartFailure_; }

 private:
  // The thread body. An empty command line gives exit code 0; one that cannot
  // be started gives none, so the caller's variable keeps its value.
  void Execute();
  // User-interface thread: appends one chunk of output.
  void AppendOutput(std::string chunk);
  // User-interface thread: hands over the exit code and raises OnTerminate.
  void Terminate();

  std::string CommandLine_;
  std::uint32_t CreationFlags_ = 0;
  std::uint32_t* ExitCodeTarget_;
  TRichEdit* OutputControl_;
  std::unique_ptr<char[]> OutputBuffer_;  // made by the thread, touched only as far as used
  std::optional<std::uint32_t> ExitCode_;
  std::string StartFailure_;  // written by the thread before the end notification is posted
  bool Started_ = false;
  std::thread Thread_;  // joined before the end notification
  std::shared_ptr<ChildProcesses> Children_;
  std::shared_ptr<Dispatcher> Dispatcher_;
};

}  // namespace hibernest
