#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "disk/DriveOptions.h"
#include "platform/DiskAccess.h"
#include "platform/remote/HelperWire.h"

namespace hibernest {

// One interpreter run inside the helper, as its frames arrive: output pieces, then the end.
class HelperRun {
 public:
  void Said(std::string piece);
  void Ended(std::uint32_t exitCode);
  // Blocks until output is there or the run has ended; 0 when no more will come.
  std::size_t Read(char* buffer, std::size_t capacity);
  std::uint32_t WaitForEnd();

 private:
  std::mutex Mutex_;
  std::condition_variable Changed_;
  std::string Pending_;
  std::optional<std::uint32_t> ExitCode_;
};

// The window's end of the privileged helper: starts it through pkexec the
// first time anything asks (an administrator is asked then, once), speaks its
// protocol over a socket pair that is the helper's standard input and output,
// and ends it by closing that socket. Safe to call from any thread.
class HelperClient final : public DiskAccess {
 public:
  struct Answer {
    std::string Fields;  // the Reply's fields
    std::string Error;   // why there is no reply: the helper's word, or its end
    bool Ok() const { return Error.empty(); }
  };

  // `command`: the program that starts the helper and its arguments.
  explicit HelperClient(std::vector<std::string> command);
  // Closes the helper's input and waits for it, and so for a run in progress.
  ~HelperClient() override;

  HelperClient(const HelperClient&) = delete;
  HelperClient& operator=(const HelperClient&) = delete;

  std::string Refusal() override;
  bool AskAgain() override;

  // The helper's drives in its order; empty when it is not there.
  std::vector<ListedDrive> Drives();
  // One request and its answer.
  Answer Call(FrameKind kind, std::string fields);
  // Starts an interpreter run whose output and end go to `run`.
  Answer StartRun(std::string fields, const std::shared_ptr<HelperRun>& run);
  // How many times a helper was started, for the log and the tests.
  int Starts() const { return Starts_; }

 private:
  struct Pending {
    std::optional<Answer> Result;
    std::shared_ptr<HelperRun> Run;  // set for a StartInterpreter request
  };

  void EnsureStarted();
  void Start();
  void Stop();
  Answer Exchange(FrameKind kind, std::string fields, const std::shared_ptr<HelperRun>& run);
  void ReadFrames();
  void Deliver(const Frame& frame);
  void EndEverything(const std::string& why);
  std::string WhyEnded();

  const std::vector<std::string> Command_;
  std::mutex StartMutex_;  // taken for the whole start, so only one prompt is ever up
  bool Started_ = false;
  int Starts_ = 0;
  int Socket_ = -1;
  pid_t Pid_ = -1;
  std::thread Reader_;
  std::vector<ListedDrive> Drives_;

  std::mutex WriteMutex_;  // one frame at a time onto the socket
  std::mutex Mutex_;       // the fields below
  std::condition_variable Answered_;
  std::uint32_t NextId_ = 1;
  std::map<std::uint32_t, Pending> Pending_;
  std::map<std::uint32_t, std::shared_ptr<HelperRun>> Runs_;
  std::string EndReason_;  // set once the helper is gone
};

}  // namespace hibernest
