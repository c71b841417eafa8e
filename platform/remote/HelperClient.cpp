/*
 * Runs a request and answer protocol with a child process over one socket. Calling threads go
 * through Exchange, which files a numbered entry in Pending_, sends a frame and sleeps. A reader
 * thread in ReadFrames passes incoming frames to Deliver, which fills the entry and wakes the
 * sleepers, or feeds a HelperRun. When the stream ends, EndEverything answers what still waits
 * with one shared reason. StartMutex_ is taken before Mutex_, and Stop must be called without
 * Mutex_, which the reader needs in order to finish.
 */
#include "platform/remote/HelperClient.h"

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/remote/HelperRecords.h"

extern char** environ;

namespace hibernest {
namespace {

// The exit code given to a run whose real one never arrived or could not be read.
constexpr std::uint32_t kRunLost = 0xFFFFFFFF;

// send() may take part of the bytes, so the loop goes on from where it stopped: of 10 bytes with 6
// taken, the next call sends the last 4. False means that the frame may be partly on the socket.
bool SendAll(int socket, const std::string& bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    // No SIGPIPE when the helper is gone: the reader reports its end instead.
    const ssize_t count = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    sent += static_cast<std::size_t>(count);
  }
  return true;
}

// pkexec's own exit statuses say why the helper never ran.
std::string WhyExited(int status) {
  if (WIFSIGNALED(status)) {
    return "the privileged helper was ended by signal " + std::to_string(WTERMSIG(status));
  }
  // A wait status is not the exit code itself and has to be unpacked; -1 stands for a status that
  // is neither an exit nor a signal.
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  switch (code) {
    case 0:
      return "the privileged helper has ended";
    case 126:
      return "the administrator's authentication was refused or cancelled";
    case 127:
      return "no administrator could be asked: pkexec found no authentication agent, or no helper";
    default:
      return "the privileged helper ended with exit status " + std::to_string(code);
  }
}

}  // namespace

void HelperRun::Said(std::string piece) {
  const std::lock_guard lock(Mutex_);
  Pending_ += piece;
  Changed_.notify_all();
}

void HelperRun::Ended(std::uint32_t exitCode) {
  const std::lock_guard lock(Mutex_);
  // The first end wins, so a later call cannot replace a code that a waiter may already have
  // returned.
  if (!ExitCode_) ExitCode_ = exitCode;
  Changed_.notify_all();
}

// Output left over is handed out before the end is reported. With "abcdef" pending and a capacity
// of 4, calls return 4, then 2, then 0 once the run has ended. The capacity must be above zero, or
// the result looks like the end.
std::size_t HelperRun::Read(char* buffer, std::size_t capacity) {
  std::unique_lock lock(Mutex_);
  Changed_.wait(lock, [this] { return !Pending_.empty() || ExitCode_.has_value(); });
  const std::size_t count = std::min(capacity, Pending_.size());
  std::copy_n(Pending_.data(), count, buffer);
  Pending_.erase(0, count);
  return count;
}

std::uint32_t HelperRun::WaitForEnd() {
  std::unique_lock lock(Mutex_);
  Changed_.wait(lock, [this] { return ExitCode_.has_value(); });
  return *ExitCode_;
}

HelperClient::HelperClient(std::vector<std::string> command) : Command_(std::move(command)) {}

HelperClient::~HelperClient() { Stop(); }

std::string HelperClient::Refusal() {
  EnsureStarted();
  const std::lock_guard lock(Mutex_);
  return EndReason_;
}

// Keeps a helper that is still there and replaces one that has ended. StartMutex_ is held
// throughout, so two threads asking at once cause one new start.
bool HelperClient::AskAgain() {
  const std::lock_guard start(StartMutex_);
  {
    const std::lock_guard lock(Mutex_);
    if (Started_ && EndReason_.empty()) return true;
  }
  // Joins the old reader before Start assigns a new thread to Reader_; assigning over a joinable
  // std::thread terminates the program. The inner lock is already released, because the old reader
  // takes Mutex_ on its way out.
  Stop();
  Start();
  const std::lock_guard lock(Mutex_);
  return EndReason_.empty();
}

std::vector<ListedDrive> HelperClient::Drives() {
  EnsureStarted();
  return Drives_;
}

HelperClient::Answer HelperClient::Call(FrameKind kind, std::string fields) {
  EnsureStarted();
  return Exchange(kind, std::move(fields), nullptr);
}

// The run receives output only after a Reply. If the answer holds an Error, nothing calls Ended on
// the run, so the caller must look at the answer before waiting on it.
HelperClient::Answer HelperClient::StartRun(std::string fields,
                                            const std::shared_ptr<HelperRun>& run) {
  EnsureStarted();
  return Exchange(FrameKind::StartInterpreter, std::move(fields), run);
}

void HelperClient::EnsureStarted() {
  const std::lock_guard start(StartMutex_);
  // A failed start also leaves Started_ set, so later requests get the stored reason without a new
  // prompt; AskAgain is the way to try once more.
  if (!Started_) Start();
}

// The caller must hold StartMutex_, and no earlier reader or socket may be left.
void HelperClient::Start() {
  Started_ = true;
  ++Starts_;
  Drives_.clear();
  {
    const std::lock_guard lock(Mutex_);
    EndReason_.clear();
  }
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    EndEverything(std::string("no socket for the privileged helper: ") + std::strerror(errno));
    return;
  }
  // The helper's standard input and output are its end of the pair; nothing
  // else of the window's reaches it.
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, pair[1], STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, pair[1], STDOUT_FILENO);
  std::vector<char*> argv;
  // The pointers borrow from Command_, which is const and outlives the call. Command_ needs at
  // least one word, since argv[0] names the program.
  for (const std::string& word : Command_) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  // posix_spawnp() returns the error number itself and does not report through errno. Both socket
  // ends are close-on-exec, but the duplicates made as descriptors 0 and 1 are not, so just those
  // stay open in the helper.
  const int failed = ::posix_spawnp(&Pid_, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(pair[1]);
  if (failed != 0) {
    ::close(pair[0]);
    Pid_ = -1;
    EndEverything(Command_[0] + " could not be started: " + std::strerror(failed));
    return;
  }
  // The helper's end is closed on this side by now; if it were still open here, the reader would
  // never see the stream end.
  Socket_ = pair[0];
  Reader_ = std::thread(&HelperClient::ReadFrames, this);

  // Uses Exchange directly, because Call would take StartMutex_ a second time and block. The
  // reader must already be running, as it delivers the greeting's answer.
  const Answer greeting =
      Exchange(FrameKind::Hello, WireWriter().U32(kHelperProtocolVersion).Take(), nullptr);
  WireReader in(greeting.Fields);
  const std::uint32_t version = in.U32();
  Take(in, Drives_);
  if (greeting.Ok() && (!in.AtEnd() || version != kHelperProtocolVersion)) {
    EndEverything("the privileged helper answered the greeting with something else");
    ::shutdown(Socket_, SHUT_RDWR);
  } else if (!greeting.Ok()) {
    EndEverything(greeting.Error);
  }
}

void HelperClient::Stop() {
  // Only the writing half is closed, so the reader can still take remaining output and answers
  // until the helper closes its side.
  if (Socket_ >= 0) ::shutdown(Socket_, SHUT_WR);  // the helper's input ends: it ends
  if (Reader_.joinable()) Reader_.join();          // and is reaped there
  if (Socket_ >= 0) ::close(Socket_);
  Socket_ = -1;
}

HelperClient::Answer HelperClient::Exchange(FrameKind kind, std::string fields,
                                            const std::shared_ptr<HelperRun>& run) {
  std::uint32_t id = 0;
  {
    const std::lock_guard lock(Mutex_);
    // Checked under the same lock that files the entry: either this request sees the reason, or
    // EndEverything finds the entry and answers it.
    if (!EndReason_.empty()) return {{}, EndReason_};
    id = NextId_++;
    // Filed before the frame is sent, since the reply may arrive before this thread starts
    // waiting.
    Pending_[id].Run = run;
  }
  // Frames of two threads never interleave; the reader meanwhile takes answers
  // off the socket, so a helper that writes while it reads is never stuck.
  bool sent = false;
  {
    const std::lock_guard write(WriteMutex_);
    sent = SendAll(Socket_, EncodeFrame(Frame{kind, id, std::move(fields)}));
  }
  // A helper that cannot be written to has ended or is ending (a cancelled
  // prompt ends pkexec at once). Its input is closed so that it surely ends;
  // the reader then sees the end of the stream, reaps it, and answers this
  // request with the reason it really ended, never a guess made before.
  if (!sent) ::shutdown(Socket_, SHUT_WR);
  std::unique_lock lock(Mutex_);
  Answered_.wait(lock, [&] { return Pending_[id].Result.has_value(); });
  const Answer answer = *Pending_[id].Result;
  Pending_.erase(id);
  return answer;
}

void HelperClient::ReadFrames() {
  FrameReader reader;
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    const ssize_t count = ::read(Socket_, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    reader.Append(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
    while (const std::optional<Frame> frame = reader.Next()) Deliver(*frame);
    if (reader.Broken()) {
      EndEverything("the privileged helper sent " + reader.Problem());
      ::shutdown(Socket_, SHUT_RDWR);
      break;
    }
  }
  // WhyEnded is evaluated first and so reaps the helper even when a reason is already stored,
  // which EndEverything then keeps.
  EndEverything(WhyEnded());
}

void HelperClient::Deliver(const Frame& frame) {
  const std::lock_guard lock(Mutex_);
  WireReader in(frame.Fields);
  switch (frame.Kind) {
    case FrameKind::Reply:
    case FrameKind::Error: {
      const auto pending = Pending_.find(frame.Id);
      // An answer to an unknown request, or a second answer to the same one, is dropped.
      if (pending == Pending_.end() || pending->second.Result) return;
      if (frame.Kind == FrameKind::Reply) {
        // Registered under the lock before the next frame is delivered, so output that directly
        // follows the Reply finds its run.
        if (pending->second.Run) Runs_[frame.Id] = pending->second.Run;
        pending->second.Result = Answer{frame.Fields, {}};
      } else {
        const std::string why = in.Text();
        pending->second.Result = Answer{{}, in.AtEnd() ? why : "a malformed error"};
      }
      Answered_.notify_all();
      return;
    }
    case FrameKind::Output:
    case FrameKind::Exited: {
      const auto run = Runs_.find(frame.Id);
      if (run == Runs_.end()) return;
      if (frame.Kind == FrameKind::Output) {
        std::string piece = in.Text();
        if (in.AtEnd()) run->second->Said(std::move(piece));
      } else {
        const std::uint32_t code = in.U32();
        run->second->Ended(in.AtEnd() ? code : kRunLost);
        Runs_.erase(run);
      }
      return;
    }
    default:
      return;  // nothing the window asked for
  }
}

// The first reason is kept, so a protocol error is not covered by the exit status that follows
// from it.
void HelperClient::EndEverything(const std::string& why) {
  const std::lock_guard lock(Mutex_);
  if (EndReason_.empty()) EndReason_ = why;
  for (auto& [id, pending] : Pending_) {
    if (!pending.Result) pending.Result = Answer{{}, EndReason_};
  }
  for (auto& [id, run] : Runs_) run->Ended(kRunLost);
  Runs_.clear();
  Answered_.notify_all();
}

std::string HelperClient::WhyEnded() {
  // Pid_ is reset after reaping, so the same process is not waited for twice.
  if (Pid_ < 0) return "the privileged helper has ended";
  int status = 0;
  pid_t reaped = -1;
  do {
    reaped = ::waitpid(Pid_, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  Pid_ = -1;
  return reaped < 0 ? "the privileged helper has ended" : WhyExited(status);
}

}  // namespace hibernest
