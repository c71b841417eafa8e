#include "exec/ExecuteProgram.h"

#include <exception>
#include <mutex>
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

void TExecuteProgram::Start() {
  if (Started_) return;
  Started_ = true;
  // The thread and the end notification each hold the run; the last one frees it.
  auto self = shared_from_this();
  // The thread does its work only once it is detached. The Windows build's
  // threads library (mingw-w64's winpthreads) hands the record of a thread
  // detached after its work has ended to the next new thread while the old one
  // is still exiting; the exiting thread then clears that record, and the new
  // thread ends without running its work, so its run never reports its end. A
  // thread detached before its work ends gives its record back as its last step.
  const std::lock_guard detaching(DetachGate_);
  try {
    std::thread([self] {
      { const std::lock_guard detached(self->DetachGate_); }
      try {
        self->Execute();
      } catch (const std::exception& error) {
        // Out of memory while starting: the run ends as one that could not start.
        self->StartFailure_ = error.what();
      }
      self->Dispatcher_->Post([self] { self->Terminate(); });
    }).detach();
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
  if (ExitCode_ && ExitCodeTarget_ != nullptr) *ExitCodeTarget_ = *ExitCode_;
  if (OnTerminate) OnTerminate(*this);
}

}  // namespace hibernest
