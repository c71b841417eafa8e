#include "exec/ExecuteProgram.h"

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "exec/CommandLine.h"

namespace hibernest {

std::shared_ptr<TExecuteProgram> TExecuteProgram::Create(bool createSuspended,
                                                         TRichEdit* outputControl,
                                                         std::uint32_t* exitCodeTarget,
                                                         std::shared_ptr<ChildProcesses> children,
                                                         std::shared_ptr<Dispatcher> dispatcher) {
  auto runner = std::make_shared<TExecuteProgram>(Passkey{}, outputControl, exitCodeTarget,
                                                  std::move(children), std::move(dispatcher));
  if (!createSuspended) runner->Start();
  return runner;
}

TExecuteProgram::TExecuteProgram(Passkey, TRichEdit* outputControl, std::uint32_t* exitCodeTarget,
                                 std::shared_ptr<ChildProcesses> children,
                                 std::shared_ptr<Dispatcher> dispatcher)
    : ExitCodeTarget_(exitCodeTarget),
      OutputControl_(outputControl),
      Children_(std::move(children)),
      Dispatcher_(std::move(dispatcher)) {}

void TExecuteProgram::SetCommand(std::string commandLine, std::uint32_t creationFlags) {
  CommandLine_ = std::move(commandLine);
  CreationFlags_ = creationFlags;
}

TExecuteProgram::~TExecuteProgram() {
  if (!Thread_.joinable()) return;
  // The last holder is the thread itself when its end could not be handed over
  // (the dispatcher was detached): it cannot wait for itself, and ends on its own.
  if (Thread_.get_id() == std::this_thread::get_id()) {
    Thread_.detach();
  } else {
    Thread_.join();
  }
}

void TExecuteProgram::Start() {
  if (Started_) return;
  Started_ = true;
  // The thread and the end notification each hold the run; the last one frees it.
  auto self = shared_from_this();
  try {
    Thread_ = std::thread([self] {
      try {
        self->Execute();
      } catch (const std::exception& error) {
        // Out of memory while starting: the run ends as one that could not start.
        self->StartFailure_ = error.what();
      }
      self->Dispatcher_->Post([self] { self->Terminate(); });
    });
  } catch (const std::system_error& error) {
    StartFailure_ = std::string("no thread for the run: ") + error.what();
    Dispatcher_->Post([self] { self->Terminate(); });  // nothing ran
  }
}

void TExecuteProgram::Execute() {
  if (CommandLine_.empty()) {
    ExitCode_ = 0;
    return;
  }
  const auto arguments = SplitCommandLine(CommandLine_);
  if (arguments.empty()) {
    StartFailure_ = "the command line names no program";
    return;
  }
  ChildStart started = Children_->Start(arguments);
  if (!started.Child) {
    StartFailure_ = started.Failure.empty() ? "it could not be started" : started.Failure;
    return;
  }

  // Read until the child has ended and its output is drained. A detached
  // dispatcher refuses the hand-overs; reading goes on so the child never
  // blocks on a full pipe.
  OutputBuffer_ = std::make_unique_for_overwrite<char[]>(kOutputChunk);
  for (;;) {
    const std::size_t got = started.Child->ReadOutput(OutputBuffer_.get(), kOutputChunk);
    if (got == 0) break;
    std::string chunk(OutputBuffer_.get(), got);
    Dispatcher_->Synchronize([this, &chunk] { AppendOutput(std::move(chunk)); });
  }
  ExitCode_ = started.Child->WaitForExit();
}

void TExecuteProgram::AppendOutput(std::string chunk) {
  if (OutputControl_ != nullptr) OutputControl_->Append(chunk);
  if (OnOutput) OnOutput(chunk);
}

void TExecuteProgram::Terminate() {
  // The end is told once the thread is gone, not only its work: a program that
  // ends right after it must not cut a thread off in its own exit. Windows stops
  // such a thread wherever it is, perhaps holding a lock that the exit then
  // waits for. The thread has nothing left but to end, so the wait is short.
  if (Thread_.joinable()) Thread_.join();
  if (ExitCode_ && ExitCodeTarget_ != nullptr) *ExitCodeTarget_ = *ExitCode_;
  if (OnTerminate) OnTerminate(*this);
}

}  // namespace hibernest
