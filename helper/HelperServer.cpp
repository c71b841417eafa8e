/*
 * Turns each request frame into one answering frame and refuses whatever falls outside the
 * helper's setup. Handle insists on the greeting first, then hands the fields to a method for that
 * kind of request, which reads them to their end before it uses a port; the Answer it returns
 * becomes a Reply or an Error. A run of the interpreter goes further: after its Reply, a thread
 * relays output and exit code under the request's id. A script must have been written through
 * WriteScript before StartInterpreter accepts its path.
 */
#include "helper/HelperServer.h"

#include <array>
#include <utility>

#include "disk/ScannedDisk.h"
#include "diskpart/ScriptParser.h"
#include "platform/remote/HelperRecords.h"
#include "system/WakeupSettings.h"

namespace hibernest {
namespace {

// A script is a handful of lines; anything near this is not one of the window's.
constexpr std::size_t kMaxScriptBytes = 64 * 1024;
constexpr std::size_t kMaxScriptNameBytes = 64;
// The most output one Output frame carries, and the size of the buffer on the relay thread's
// stack.
constexpr std::size_t kOutputPiece = 16 * 1024;

// Gives each number a single spelling: "7" and "12" pass, while "0", "07" and "+7" do not. With
// maxDigits 4 the largest is 9999.
bool IsDecimal(std::string_view text, std::size_t maxDigits) {
  if (text.empty() || text.size() > maxDigits || text[0] == '0') return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A plain file name: letters, digits, '.', '_' and '-', not starting with a dot.
bool IsPlainName(std::string_view name) {
  // The empty test must precede name[0]. As '/' is not among the plain characters, a name that
  // passes cannot lead into another folder, and the dot test also drops "..".
  if (name.empty() || name.size() > kMaxScriptNameBytes || name[0] == '.') return false;
  for (char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

const char* DriveOption(const ListedDrive& drive) {
  return drive.Removable ? "--removable-disk" : "--disk";
}

Frame ErrorFrame(std::uint32_t id, const std::string& why) {
  return Frame{FrameKind::Error, id, WireWriter().Text(why).Take()};
}

}  // namespace

// The ports and the sink are held by reference and must outlive the server, whose relay thread may
// use the sink until the destructor has joined it.
HelperServer::HelperServer(HelperPorts ports, HelperSetup setup, FrameSink& sink)
    : Ports_(ports), Setup_(std::move(setup)), Sink_(sink) {}

// The join is also required by std::thread: destroying one that is still joinable ends the
// process.
HelperServer::~HelperServer() { WaitForRun(); }

void HelperServer::WaitForRun() {
  if (Run_.joinable()) Run_.join();
}

bool HelperServer::Handle(const Frame& request) {
  if (!Greeted_ && request.Kind != FrameKind::Hello) {
    Sink_.Send(ErrorFrame(request.Id, "the helper answers nothing before the protocol version"));
    return false;
  }
  WireReader in(request.Fields);
  if (request.Kind == FrameKind::Hello) {
    const Answer answer = Greet(in);
    Sink_.Send(answer.Error.empty() ? Frame{FrameKind::Reply, request.Id, answer.Fields}
                                    : ErrorFrame(request.Id, answer.Error));
    // A refused first greeting leaves Greeted_ false and so ends the conversation. A second
    // greeting gets an Error too, but returns true because the first one holds.
    return Greeted_;
  }
  if (request.Kind == FrameKind::StartInterpreter) {
    std::unique_ptr<ChildProcess> child;
    const Answer answer = StartInterpreter(in, child);
    if (!child) {
      Sink_.Send(ErrorFrame(request.Id, answer.Error));
      return true;
    }
    // The answer goes first, so the window knows the run before its output comes.
    Sink_.Send(Frame{FrameKind::Reply, request.Id, {}});
    // Assigning to a joinable thread would end the process; StartInterpreter has already joined
    // any finished run before it hands over a child.
    Run_ = std::thread(&HelperServer::Relay, this, request.Id, std::move(child));
    return true;
  }
  const Answer answer = Serve(request.Kind, in);
  Sink_.Send(answer.Error.empty() ? Frame{FrameKind::Reply, request.Id, answer.Fields}
                                  : ErrorFrame(request.Id, answer.Error));
  return true;
}

HelperServer::Answer HelperServer::Greet(WireReader& in) {
  if (Greeted_) return {{}, "the protocol version was already given"};
  const std::uint32_t version = in.U32();
  if (!in.AtEnd()) return {{}, "a malformed greeting"};
  if (version != kHelperProtocolVersion) {
    return {{},
            "protocol version " + std::to_string(version) + " asked; this helper speaks version " +
                std::to_string(kHelperProtocolVersion)};
  }
  Greeted_ = true;
  WireWriter out;
  out.U32(kHelperProtocolVersion);
  Put(out, Setup_.Drives);
  return {out.Take(), {}};
}

HelperServer::Answer HelperServer::Serve(FrameKind kind, WireReader& in) {
  // Each case tests AtEnd before it calls its port, so a request with wrong fields is turned down
  // without touching the system.
  const Answer malformed{{}, "a malformed request"};
  WireWriter out;
  switch (kind) {
    case FrameKind::DrivePath: {
      const std::int32_t number = in.I32();
      if (!in.AtEnd()) return malformed;
      out.Text(Ports_.disks.DrivePath(number));
      break;
    }
    case FrameKind::LetterPath: {
      const auto letter = static_cast<char>(in.U8());
      if (!in.AtEnd()) return malformed;
      out.Text(Ports_.disks.LetterPath(letter));
      break;
    }
    case FrameKind::QueryDeviceNumber:
    case FrameKind::QueryGeometry:
    case FrameKind::QueryLayout:
    case FrameKind::QueryDeviceDescriptor:
      return AboutDrive(kind, in);
    case FrameKind::LogicalDrives:
      if (!in.AtEnd()) return malformed;
      out.U32(Ports_.disks.LogicalDrives());
      break;
    case FrameKind::InterfacePaths: {
      const Guid interfaceClass = in.Id();
      if (!in.AtEnd()) return malformed;
      Put(out, Ports_.disks.InterfacePaths(interfaceClass));
      break;
    }
    case FrameKind::ReadSmbiosTable:
      if (!in.AtEnd()) return malformed;
      Put(out, Ports_.firmware.ReadSmbiosTable());
      break;
    case FrameKind::PrivateFolder:
      if (!in.AtEnd()) return malformed;
      out.Text(Setup_.ScriptFolder);
      break;
    case FrameKind::WriteScript:
      return WriteScript(in);
    case FrameKind::RapidStartWakeup:
      return ChangeWakeup(in);
    case FrameKind::ChangeRecord:
      return KeepChangeNote(in);
    case FrameKind::Interpreter:
      if (!in.AtEnd()) return malformed;
      Put(out, Setup_.Interpreter);
      break;
    default:
      // Kinds meant as answers, such as Reply, end up here when sent as requests.
      return {{}, "an unknown request (" + std::to_string(static_cast<int>(kind)) + ")"};
  }
  return {out.Take(), {}};
}

HelperServer::Answer HelperServer::AboutDrive(FrameKind kind, WireReader& in) {
  const std::string path = in.Text();
  if (!in.AtEnd()) return {{}, "a malformed request"};
  if (!IsOwnPath(path)) return {{}, "not a disk of this helper: " + path};
  WireWriter out;
  if (kind == FrameKind::QueryDeviceNumber) Put(out, Ports_.disks.QueryDeviceNumber(path));
  if (kind == FrameKind::QueryGeometry) Put(out, Ports_.disks.QueryGeometry(path));
  if (kind == FrameKind::QueryLayout) Put(out, Ports_.disks.QueryLayout(path));
  if (kind == FrameKind::QueryDeviceDescriptor) Put(out, Ports_.disks.QueryDeviceDescriptor(path));
  return {out.Take(), {}};
}

bool HelperServer::IsOwnPath(const std::string& path) const {
  for (const ListedDrive& drive : Setup_.Drives) {
    if (path == drive.Path) return true;
    // A volume: "<drive path>#<partition number>".
    const std::string volume = drive.Path + "#";
    // With the drive "/dev/sda", the path "/dev/sda#3" leaves "3" after the '#' and passes;
    // "/dev/sda#0", "/dev/sda#03" and "/dev/sda1" do not match.
    if (path.starts_with(volume) && IsDecimal(std::string_view(path).substr(volume.size()), 4)) {
      return true;
    }
  }
  return false;
}

HelperServer::Answer HelperServer::WriteScript(WireReader& in) {
  const std::string path = in.Text();
  const std::string content = in.Text();
  if (!in.AtEnd()) return {{}, "a malformed request"};
  // The prefix test has to come first: it guarantees that the path is at least as long as the
  // folder, without which substr could throw.
  if (!path.starts_with(Setup_.ScriptFolder) ||
      !IsPlainName(std::string_view(path).substr(Setup_.ScriptFolder.size()))) {
    return {{}, "scripts go into " + Setup_.ScriptFolder + " only, under a plain name"};
  }
  if (content.size() > kMaxScriptBytes) {
    return {{},
            "a script of " + std::to_string(content.size()) + " bytes (at most " +
                std::to_string(kMaxScriptBytes) + ")"};
  }
  const ParsedScript parsed = ParseScript(content);
  if (!parsed.Ok()) {
    return {{},
            "the script does not parse: line " + std::to_string(parsed.Error->Line) + ": " +
                parsed.Error->Text};
  }
  const ScriptWrite written = Ports_.scripts.WriteScript(path, content);
  if (!written.Written()) return {{}, written.Failure};
  // Recorded only after a successful write, since this set is what allows the interpreter to run
  // on the path. Writing the same path again leaves one entry.
  WrittenScripts_.insert(path);
  return {};
}

HelperServer::Answer HelperServer::ChangeWakeup(WireReader& in) {
  WakeupChange change;
  Take(in, change);
  if (!in.AtEnd()) return {{}, "a malformed request"};
  if (!IsValidChange(change)) {
    return {{},
            "a Rapid Start change out of range: the timer takes " +
                std::to_string(kMinTimerMinutes) + " to " + std::to_string(kMaxTimerMinutes) +
                " minutes, and is either set or off"};
  }
  WireWriter out;
  // A device that refuses the change is reported inside the returned state, in a Reply; an Error
  // frame means the request never reached it.
  Put(out, Ports_.wakeup.Apply(change));
  return {out.Take(), {}};
}

HelperServer::Answer HelperServer::KeepChangeNote(WireReader& in) {
  const std::uint8_t action = in.U8();
  const bool writes = action == static_cast<std::uint8_t>(ChangeRecordAction::Write);
  // The text is read only for Write, so a text sent along with Read or Clear stays unread and
  // fails the AtEnd test below. That test also relies on Clear being the highest action value.
  const std::string note = writes ? in.Text() : std::string();
  if (!in.AtEnd() || action > static_cast<std::uint8_t>(ChangeRecordAction::Clear)) {
    return {{}, "a malformed request"};
  }
  if (note.size() > kMaxChangeNote) {
    return {{},
            "a note of " + std::to_string(note.size()) + " bytes (at most " +
                std::to_string(kMaxChangeNote) + ")"};
  }
  WireWriter out;
  // The same reply field has two meanings: for Read it is the note, for Write and Clear it is the
  // reason of a failure, empty on success.
  if (action == static_cast<std::uint8_t>(ChangeRecordAction::Read)) {
    out.Text(Ports_.changes.Read());
  } else {
    out.Text(writes ? Ports_.changes.Write(note) : Ports_.changes.Clear());
  }
  return {out.Take(), {}};
}

HelperServer::Answer HelperServer::StartInterpreter(WireReader& in,
                                                    std::unique_ptr<ChildProcess>& child) {
  std::vector<std::string> asked;
  Take(in, asked);
  if (!in.AtEnd()) return {{}, "a malformed request"};
  // A thread that has finished stays joinable until joined, so Running_ tells a live run from one
  // that only needs its join.
  if (Run_.joinable()) {
    if (Running_) return {{}, "a script is already running"};
    Run_.join();
  }
  std::string why;
  const auto arguments = InterpreterArguments(asked, why);
  if (!arguments) return {{}, why};
  ChildStart start = Ports_.children.Start(*arguments);
  if (!start.Child) return {{}, start.Failure};
  Running_ = true;
  child = std::move(start.Child);
  return {};
}

std::optional<std::vector<std::string>> HelperServer::InterpreterArguments(
    const std::vector<std::string>& asked, std::string& why) const {
  if (Setup_.Interpreter.Path.empty()) {
    why = "the helper found no hibernest-diskpart that only root can change";
    return std::nullopt;
  }
  if (asked.size() < 3 || asked[0] != Setup_.Interpreter.Path || asked[1] != "/S" ||
      !WrittenScripts_.contains(asked[2])) {
    why = "the helper runs only " + Setup_.Interpreter.Path + " /S on a script it wrote";
    return std::nullopt;
  }
  std::vector<std::string> arguments(asked.begin(), asked.begin() + 3);
  std::size_t at = 3;
  // The interpreter numbers drives as the helper does: the same list, or none.
  if (Setup_.DrivesNamed) {
    for (const ListedDrive& drive : Setup_.Drives) {
      // Each drive takes two arguments, in the setup's order and with the option that fits its
      // Removable flag. When the drives were not named this loop is skipped, and a --disk argument
      // is then refused by the loop below.
      if (asked.size() < at + 2 || asked[at] != DriveOption(drive) || asked[at + 1] != drive.Path) {
        why = "the drives asked for are not the helper's";
        return std::nullopt;
      }
      arguments.insert(arguments.end(), {asked[at], asked[at + 1]});
      at += 2;
    }
  }
  bool diskChecked = false, partitionChecked = false;
  for (; at < asked.size(); at += 2) {
    const std::string& option = asked[at];
    const std::string value = at + 1 < asked.size() ? asked[at + 1] : std::string();
    std::optional<std::string> checked;
    // Each expectation may come once, in either order; a repeated or unknown option leaves
    // `checked` empty and refuses the whole run. What is passed on is the parsed value written out
    // again, not the window's own text.
    if (option == "--expect-disk" && !diskChecked) {
      diskChecked = true;
      if (const auto disk = ScannedDisk::Parse(value)) checked = disk->ToArgument();
    } else if (option == "--expect-partition" && !partitionChecked) {
      partitionChecked = true;
      if (const auto partition = ScannedPartition::Parse(value)) checked = partition->ToArgument();
    }
    if (!checked) {
      why = "the interpreter is not started with " + option + " " + value;
      return std::nullopt;
    }
    arguments.insert(arguments.end(), {option, *checked});
  }
  return arguments;
}

void HelperServer::Relay(std::uint32_t id, std::unique_ptr<ChildProcess> child) {
  std::array<char, kOutputPiece> buffer{};
  while (const std::size_t count = child->ReadOutput(buffer.data(), buffer.size())) {
    Sink_.Send(Frame{FrameKind::Output, id,
                     WireWriter().Text(std::string_view(buffer.data(), count)).Take()});
  }
  const std::uint32_t code = child->WaitForExit();
  // Cleared before Exited is sent, so a window that asks for the next run as soon as it sees that
  // frame is not told that one is still running. StartInterpreter's join then waits for this last
  // Send.
  Running_ = false;
  Sink_.Send(Frame{FrameKind::Exited, id, WireWriter().U32(code).Take()});
}

}  // namespace hibernest
