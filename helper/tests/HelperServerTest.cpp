// The helper's answers to the window's requests, on fake ports: what it serves,
// and that a request it cannot read or must not serve gets an error and changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helper/HelperServer.h"
#include "platform/fake/FakeChangeRecord.h"
#include "platform/fake/FakeChildProcesses.h"
#include "platform/fake/FakeDiskDevices.h"
#include "platform/fake/FakeFirmwareTables.h"
#include "platform/fake/FakeRapidStartWakeup.h"
#include "platform/fake/FakeScriptFiles.h"
#include "platform/remote/HelperRecords.h"

namespace hibernest {
namespace {

// Ends in '/', because the server takes whatever follows this prefix as the script's name.
constexpr const char* kFolder = "/run/hibernest-helper.test/";
constexpr const char* kInterpreter = "/usr/bin/hibernest-diskpart";
constexpr const char* kScript = "select disk 0\r\ncreate partition primary size=2048\r\nexit\r\n";

// Keeps the frames in the order they were sent. The lock is there because the server's relay
// thread sends Output and Exited beside the test's own thread.
class RecordingSink final : public FrameSink {
 public:
  void Send(const Frame& frame) override {
    const std::lock_guard lock(Mutex_);
    Frames.push_back(frame);
  }
  std::vector<Frame> Frames;

 private:
  std::mutex Mutex_;
};

// Encodes with the same Put overload family the helper's records use, so a row can hold values out
// of range and still be well formed on the wire.
std::string Change(const WakeupChange& change) {
  WireWriter out;
  Put(out, change);
  return out.Take();
}

std::string Texts(const std::vector<std::string>& texts) {
  WireWriter out;
  Put(out, texts);
  return out.Take();
}

class HelperServerTest : public ::testing::Test {
 protected:
  HelperServerTest() {
    disks.AddFixedDisk(0).AddPartition(1, 1024);
    drive = disks.DrivePath(0);
    // With DrivesNamed true, the server demands the drive list in a run's arguments, which is why
    // RunOf carries a --disk pair.
    HelperSetup setup{{{drive, false}}, true, kFolder, {kInterpreter, true, 5, {}}};
    // A starting state with a value set lets a plain read be told from an empty answer.
    wakeup.State = {WakeupValues{kWakeOnLowBattery, 15}, WakeupProblem::None, {}};
    server = std::make_unique<HelperServer>(
        HelperPorts{disks, firmware, scripts, children, wakeup, changes}, setup, sink);
  }

  // Sends one request and returns the frame that answers it.
  Frame Ask(FrameKind kind, std::string fields, bool* goesOn = nullptr) {
    // A fresh id for each request keeps earlier answers in the sink from being taken for this one.
    const std::uint32_t id = ++lastId;
    const bool on = server->Handle(Frame{kind, id, std::move(fields)});
    if (goesOn != nullptr) *goesOn = on;
    EXPECT_FALSE(sink.Frames.empty());
    for (const Frame& frame : sink.Frames) {
      // The kind is tested as well as the id, since the Output and Exited frames of a run carry
      // the id of the request that started it.
      if (frame.Id == id && (frame.Kind == FrameKind::Reply || frame.Kind == FrameKind::Error)) {
        return frame;
      }
    }
    return {};
  }
  // A failed ASSERT leaves only this function, not the test that called it.
  void Greet() {
    ASSERT_EQ(Ask(FrameKind::Hello, WireWriter().U32(kHelperProtocolVersion).Take()).Kind,
              FrameKind::Reply);
  }
  std::string WriteFields(const std::string& path, const std::string& content) {
    return WireWriter().Text(path).Text(content).Take();
  }
  // A run the server accepts for a script it wrote. Tests alter it by position: index 4 is the
  // drive's path and the last element is the expected disk.
  std::vector<std::string> RunOf(const std::string& script) {
    return {kInterpreter, "/S", script, "--disk", drive, "--expect-disk", "0:0x1234abcd:1048576"};
  }

  FakeDiskDevices disks;
  FakeFirmwareTables firmware;
  FakeScriptFiles scripts;
  FakeChildProcesses children;
  FakeRapidStartWakeup wakeup;
  FakeChangeRecord changes;
  RecordingSink sink;
  // Declared after the ports and the sink, so it is destroyed before them; its destructor may
  // still wait for a run that uses the sink.
  std::unique_ptr<HelperServer> server;
  std::string drive;
  std::uint32_t lastId = 0;
};

TEST_F(HelperServerTest, AnswersNothingBeforeTheGreetingAndEndsOnAnotherVersion) {
  bool goesOn = true;
  EXPECT_EQ(Ask(FrameKind::QueryLayout, WireWriter().Text(drive).Take(), &goesOn).Kind,
            FrameKind::Error);
  EXPECT_FALSE(goesOn);
  // The refused request left the server ungreeted, so this greeting is judged as a first one, and
  // a version one too high ends the conversation as well.
  EXPECT_EQ(
      Ask(FrameKind::Hello, WireWriter().U32(kHelperProtocolVersion + 1).Take(), &goesOn).Kind,
      FrameKind::Error);
  EXPECT_FALSE(goesOn);
  EXPECT_EQ(disks.CountCalls(), 0);
}

TEST_F(HelperServerTest, TheGreetingNamesTheHelpersDrivesAndItsReadsComeBackWhole) {
  const Frame hello = Ask(FrameKind::Hello, WireWriter().U32(kHelperProtocolVersion).Take());
  // The fields are read in the order Greet writes them, the version and then the drives; AtEnd
  // shows that nothing follows.
  WireReader in(hello.Fields);
  EXPECT_EQ(in.U32(), kHelperProtocolVersion);
  std::vector<ListedDrive> drives;
  Take(in, drives);
  ASSERT_TRUE(in.AtEnd());
  EXPECT_EQ(drives, (std::vector<ListedDrive>{{drive, false}}));

  const Frame layout = Ask(FrameKind::QueryLayout, WireWriter().Text(drive).Take());
  ASSERT_EQ(layout.Kind, FrameKind::Reply);
  WireReader fields(layout.Fields);
  std::optional<DriveLayout> read;
  Take(fields, read);
  ASSERT_TRUE(fields.AtEnd() && read);
  EXPECT_EQ(read->Entries, disks.QueryLayout(drive)->Entries);
}

// Each row: a request the helper must refuse, with an error answer, writing and starting nothing.
struct BadRequest {
  // Shown through SCOPED_TRACE, so that a failure in the loop names its row.
  const char* Name;
  FrameKind Kind;
  std::string Fields;
};

TEST_F(HelperServerTest, RefusesEveryBadRequestAndStaysAlive) {
  Greet();
  const std::string folder = kFolder;
  // The sizes and times sit just past or well over a limit. The oversized script has 70 * 1024 =
  // 71680 bytes against 65536 allowed, 10081 minutes is one more than 7 * 24 * 60, and the note is
  // one byte longer than kMaxChangeNote. The climbing name fails twice, by its leading dot and by
  // its '/'.
  const std::vector<BadRequest> rows = {
      {"unknown", static_cast<FrameKind>(0x7F), {}},
      {"an answer sent as a request", FrameKind::Reply, {}},
      {"truncated", FrameKind::QueryLayout, WireWriter().Text(drive).Take().substr(0, 6)},
      {"trailing bytes", FrameKind::LogicalDrives, WireWriter().U32(1).Take()},
      {"a second greeting", FrameKind::Hello, WireWriter().U32(kHelperProtocolVersion).Take()},
      {"a path outside its disk list", FrameKind::QueryLayout,
       WireWriter().Text("/etc/shadow").Take()},
      {"a volume of another disk", FrameKind::QueryDeviceNumber,
       WireWriter().Text("/dev/sdz#1").Take()},
      {"a script outside its folder", FrameKind::WriteScript,
       WriteFields("/etc/cron.d/hibernest", kScript)},
      {"a script name that climbs", FrameKind::WriteScript,
       WriteFields(folder + "../DPINPUT.TXT", kScript)},
      {"a script that does not parse", FrameKind::WriteScript,
       WriteFields(folder + "DPINPUT.TXT", "select disk 0\r\nformat fs=ntfs\r\n")},
      {"an oversized script", FrameKind::WriteScript,
       WriteFields(folder + "DPINPUT.TXT", std::string(70 * 1024, '\n'))},
      {"another program", FrameKind::StartInterpreter, Texts({"/bin/sh", "-c", "reboot"})},
      {"the interpreter on a script it did not write", FrameKind::StartInterpreter,
       Texts(RunOf(folder + "OTHER.TXT"))},
      {"a timer of no minutes", FrameKind::RapidStartWakeup, Change({0, false, {}})},
      {"a timer beyond a week", FrameKind::RapidStartWakeup, Change({10081, false, {}})},
      {"a timer set and off at once", FrameKind::RapidStartWakeup, Change({30, true, {}})},
      {"a settings flag that is no flag", FrameKind::RapidStartWakeup,
       WireWriter().Bool(false).U32(0).U8(2).Bool(false).Bool(false).Take()},
      {"a settings change cut short", FrameKind::RapidStartWakeup,
       Change({30, false, true}).substr(0, 5)},
      {"a note action that is none", FrameKind::ChangeRecord, WireWriter().U8(3).Take()},
      {"a note to write without its text", FrameKind::ChangeRecord,
       WireWriter().U8(static_cast<std::uint8_t>(ChangeRecordAction::Write)).Take()},
      {"a note read with a text", FrameKind::ChangeRecord,
       WireWriter().U8(static_cast<std::uint8_t>(ChangeRecordAction::Read)).Text("x").Take()},
      {"an oversized note", FrameKind::ChangeRecord,
       WireWriter()
           .U8(static_cast<std::uint8_t>(ChangeRecordAction::Write))
           .Text(std::string(kMaxChangeNote + 1, 'x'))
           .Take()},
  };
  // All rows go to one greeted server, so each also shows that the refusals before it did not end
  // the conversation.
  for (const BadRequest& row : rows) {
    SCOPED_TRACE(row.Name);
    bool goesOn = false;
    const Frame answer = Ask(row.Kind, row.Fields, &goesOn);
    EXPECT_EQ(answer.Kind, FrameKind::Error);
    EXPECT_TRUE(goesOn);
  }
  // An Error answer alone would not show that the ports were left alone; these counts do, for all
  // the rows together.
  EXPECT_EQ(scripts.WriteCount, 0);
  EXPECT_TRUE(children.Started().empty());
  EXPECT_EQ(disks.CountCalls("QueryLayout"), 0);
  EXPECT_EQ(disks.CountCalls("WriteLayout"), 0);
  EXPECT_TRUE(wakeup.Changes.empty());
  EXPECT_TRUE(changes.Written.empty());
}

TEST_F(HelperServerTest, KeepsTheNoteOfAChangeAndSaysWhyItCouldNot) {
  Greet();
  // Expects a Reply whatever the port says, and returns its one text: the note for Read, the
  // failure for Write and Clear.
  const auto text = [&](ChangeRecordAction action, const std::string& note = {}) {
    WireWriter fields;
    fields.U8(static_cast<std::uint8_t>(action));
    if (action == ChangeRecordAction::Write) fields.Text(note);
    const Frame answer = Ask(FrameKind::ChangeRecord, fields.Take());
    EXPECT_EQ(answer.Kind, FrameKind::Reply);
    WireReader in(answer.Fields);
    std::string said = in.Text();
    EXPECT_TRUE(in.AtEnd());
    return said;
  };
  EXPECT_EQ(text(ChangeRecordAction::Read), "");
  EXPECT_EQ(text(ChangeRecordAction::Write, "disk: /dev/sda\n"), "");
  EXPECT_EQ(text(ChangeRecordAction::Read), "disk: /dev/sda\n");
  EXPECT_EQ(text(ChangeRecordAction::Clear), "");
  EXPECT_EQ(text(ChangeRecordAction::Read), "");
  // The fake now fails its writes, and the reason must arrive word for word in a Reply, not as an
  // Error frame.
  changes.Failure = "cannot write /var/lib/hibernest/change-in-progress: No space left on device";
  EXPECT_EQ(text(ChangeRecordAction::Write, "disk: /dev/sda\n"), changes.Failure);
}

TEST_F(HelperServerTest, ChangesTheRapidStartSettingsAsAskedAndAnswersWithTheirState) {
  Greet();
  const auto stateOf = [](const Frame& answer) {
    EXPECT_EQ(answer.Kind, FrameKind::Reply);
    WireReader in(answer.Fields);
    WakeupState state;
    Take(in, state);
    EXPECT_TRUE(in.AtEnd());
    return state;
  };
  // No change: a read.
  EXPECT_EQ(stateOf(Ask(FrameKind::RapidStartWakeup, Change({}))), wakeup.State);
  const WakeupChange longest{10080, false, false};
  EXPECT_EQ(stateOf(Ask(FrameKind::RapidStartWakeup, Change(longest))),
            (WakeupState{WakeupValues{kWakeOnTimer, 10080}, WakeupProblem::None, {}}));
  // The empty change is in the list as well: the server passes a read through the same Apply call
  // as a real change.
  EXPECT_EQ(wakeup.Changes, (std::vector<WakeupChange>{{}, longest}));

  // What the device answers comes back whole, a refusal too.
  wakeup.Answer = WakeupState{WakeupValues{kWakeOnTimer, 10080}, WakeupProblem::Refused,
                              "wakeup_time = 30: Invalid argument"};
  // The request itself is in range, so the device's refusal comes back as a state in a Reply.
  EXPECT_EQ(stateOf(Ask(FrameKind::RapidStartWakeup, Change({30, false, {}}))), *wakeup.Answer);
}

TEST_F(HelperServerTest, RunsTheInterpreterOnlyOnItsOwnScriptWithItsOwnArguments) {
  Greet();
  const std::string script = std::string(kFolder) + "DPINPUT.TXT";
  // This write must come first, as the server starts the interpreter only on paths it has written
  // itself.
  ASSERT_EQ(Ask(FrameKind::WriteScript, WriteFields(script, kScript)).Kind, FrameKind::Reply);
  EXPECT_EQ(scripts.Files.at(script), kScript);

  // Arguments the interpreter would take, but the window may not choose.
  std::vector<std::string> otherDrive = RunOf(script);
  otherDrive[4] = "/dev/sdz";
  std::vector<std::string> backups = RunOf(script);
  backups.insert(backups.end(), {"--backup-dir", "/etc"});
  std::vector<std::string> badCheck = RunOf(script);
  badCheck.back() = "0:0x1234abcd:-1";
  // Each of the three starts from a run that would be accepted and spoils one thing: the drive, an
  // added option, or the value of a check. A refusal can therefore only come from that one
  // difference.
  for (const auto& asked : {otherDrive, backups, badCheck}) {
    EXPECT_EQ(Ask(FrameKind::StartInterpreter, Texts(asked)).Kind, FrameKind::Error);
  }
  EXPECT_TRUE(children.Started().empty());

  children.Next.Output = {"hibernest-diskpart: line 2: done\n"};
  children.Next.ExitCode = 0;
  ASSERT_EQ(Ask(FrameKind::StartInterpreter, Texts(RunOf(script))).Kind, FrameKind::Reply);
  // Joins the relay thread, so the run's last frames are in the sink before they are examined.
  server->WaitForRun();
  ASSERT_EQ(children.Started().size(), 1u);
  // The server rebuilds the arguments, so equality also shows that the expected disk comes out of
  // parsing and writing spelled as it went in.
  EXPECT_EQ(children.Started()[0], RunOf(script));
  ASSERT_GE(sink.Frames.size(), 2u);
  // The run sends its single piece of output and then its end, so these are the last two frames.
  const Frame& output = sink.Frames[sink.Frames.size() - 2];
  const Frame& exited = sink.Frames.back();
  EXPECT_EQ(output.Kind, FrameKind::Output);
  EXPECT_EQ(WireReader(output.Fields).Text(), "hibernest-diskpart: line 2: done\n");
  EXPECT_EQ(exited.Kind, FrameKind::Exited);
  // No request followed the start, so lastId is still the id of the run.
  EXPECT_EQ(exited.Id, lastId);
}

}  // namespace
}  // namespace hibernest
