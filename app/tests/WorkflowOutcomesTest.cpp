// Proves that every end of a create or delete is told as it is: the status line, the exit code,
// the restart question and the reasons on standard error, in the window and on the command line.
// How: one table of step outcomes on fake disks, each row played by a fake interpreter.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/CommandLineMode.h"
#include "app/JsonText.h"
#include "app/tests/WorkflowFixture.h"
#include "platform/InterpreterExitStatus.h"

namespace hibernest::testing {
namespace {

using Action = CommandLineRequest::Action;

constexpr const char* kReadOnly =
    "hibernest: Disk 0 (\\\\.\\PhysicalDrive0) is read-only: the system refuses every write to it, "
    "so nothing "
    "was tried";
constexpr const char* kMounted = "partition 1 is mounted on /media/data (ntfs)";

struct OutcomeCase {
  const char* name;
  Action action;
  bool readOnly;
  std::uint32_t firstExit;  // of the first script: the primary create or the delete
  bool firstChanges;        // the first script changes the disk as it was asked to
  std::uint32_t laterExit;  // of every later script
  Lines verbs;              // the second line of each script run
  const char* status;
  int exitCode;
  bool restartAsked;
  Lines errors;  // on standard error, in order
};

// What the fake interpreter says when it refuses a script: its first command after the selects.
std::string Refusal(const Lines& script) {
  std::size_t at = 0;
  while (at + 1 < script.size() && script[at].starts_with("select ")) ++at;
  const std::string why = script[at].starts_with("extend") ? kMounted : "refused by the test";
  return "hibernest-diskpart: line " + std::to_string(at + 1) + ": " + script[at] + ": " + why;
}

class Outcomes : public WorkflowsTest, public ::testing::WithParamInterface<OutcomeCase> {
 protected:
  // One NTFS partition of 100 GB, and for a delete a 256 MB hibernation partition behind it.
  void SetUpDisk() {
    const OutcomeCase& c = GetParam();
    auto& disk = AddDisk(0);
    disk.ReadOnly = c.readOnly;
    if (c.action == Action::Delete) disk.AddPartition(100 * 1024 + 1, 256, 0x84);
    interpreter->Answer = [this, &c](const Lines&) -> std::uint32_t {
      const bool first = interpreter->Scripts.size() == 1;
      if (first && c.firstChanges && c.action == Action::Create)
        Created(0, 100 * 1024 + 1, 256, true, 2);
      if (first && c.firstChanges && c.action == Action::Delete) {
        std::erase_if(Drive(0).Layout.Entries,
                      [](const PartitionEntry& e) { return e.PartitionNumber == 2; });
      }
      return first ? c.firstExit : c.laterExit;
    };
    // Every run says why it would fail: only a failed run's words are relayed.
    interpreter->Said = [](const Lines& s) { return "Disk 0 is selected.\n" + Refusal(s) + "\n"; };
  }
};

// The note of a give-back the mounted partition refused.
const std::string kNote =
    "hibernest: 256 MB after partition 1 of Disk 0 stay unallocated: partition 1 could not be "
    "extended (hibernest-diskpart: line 3: extend size=256: " +
    std::string(kMounted) +
    "). To give them back, unmount partition 1 and extend it into the free space, or extend it at "
    "the next start, before it is mounted.";

TEST_P(Outcomes, OnTheCommandLine) {
  const OutcomeCase& c = GetParam();
  SetUpDisk();
  interpreter->ScriptPath = fakes.scripts.PrivateFolder(fakes.process.TempPath()) + kScriptFileName;
  CommandLineRequest request;
  request.What = c.action;
  if (c.action == Action::Create) request.SizeInMB = 256;
  std::ostringstream out, err;
  EXPECT_EQ(RunCommandLine(platform, *fakes.dispatcher, request, {}, out, err), c.exitCode);
  EXPECT_EQ(Verbs(), c.verbs);
  EXPECT_NE(out.str().find(std::string(c.status) + "\n"), std::string::npos) << out.str();
  EXPECT_EQ(!fakes.prompt.Questions.empty(), c.restartAsked);
  std::string errors;
  for (const auto& line : c.errors) errors += line + "\n";
  EXPECT_EQ(err.str(), errors);
}

TEST_P(Outcomes, InTheWindow) {
  const OutcomeCase& c = GetParam();
  SetUpDisk();
  OpenWith();
  form->PartSizeComboBox.ItemIndex = -1;
  form->PartSizeInMB = 256;
  (c.action == Action::Create ? form->CreateButton : form->DeleteButton).Click();
  ASSERT_GT(RunToEnd(), 0);
  EXPECT_EQ(form->StatusText, c.status);
  EXPECT_TRUE(form->StatusLabel.Caption.ends_with(c.status)) << form->StatusLabel.Caption;
  EXPECT_EQ(!fakes.prompt.Questions.empty(), c.restartAsked);
  // The window's log says the same, each reason or note once.
  for (const auto& line : c.errors) EXPECT_EQ(LogLines(line).size(), 1u) << line;
  // The window is ready for the next try.
  EXPECT_FALSE(form->WorkflowRunning());
}

const std::string kStays = "hibernest: partition 2 of Disk 0 is still there after the delete step";

INSTANTIATE_TEST_SUITE_P(
    Cases, Outcomes,
    ::testing::Values(
        OutcomeCase{"CreateDone",
                    Action::Create,
                    false,
                    0,
                    true,
                    0,
                    {"create partition primary size=256"},
                    "Creating.....Done.",
                    0,
                    true,
                    {}},
        OutcomeCase{"CreateNowhere",
                    Action::Create,
                    false,
                    InterpreterNoRoom,
                    false,
                    InterpreterNoRoom,
                    {"create partition primary size=256", "create partition logical size=256",
                     "select partition 1"},
                    "Creating.....Failed.",
                    1,
                    false,
                    {"hibernest-diskpart: line 2: create partition primary size=256: refused by "
                     "the test",
                     "hibernest-diskpart: line 2: create partition logical size=256: refused by "
                     "the test",
                     "hibernest-diskpart: line 3: shrink desired=256: refused by the test"}},
        OutcomeCase{"CreateOnAReadOnlyDisk",
                    Action::Create,
                    true,
                    0,
                    true,
                    0,
                    {},
                    "Creating.....Failed.",
                    1,
                    false,
                    {kReadOnly}},
        OutcomeCase{"DeleteDoneAndGivenBack",
                    Action::Delete,
                    false,
                    0,
                    true,
                    0,
                    {"select partition 2", "select partition 1"},
                    "Deleting.....Done.",
                    0,
                    false,
                    {}},
        OutcomeCase{"DeleteRefused",
                    Action::Delete,
                    false,
                    InterpreterInUse,
                    false,
                    0,
                    {"select partition 2"},
                    "Deleting.....Failed.",
                    1,
                    false,
                    {"hibernest-diskpart: line 3: set id=07 override: refused by the test"}},
        OutcomeCase{"DeleteSaidDoneButThePartitionStays",
                    Action::Delete,
                    false,
                    0,
                    false,
                    0,
                    {"select partition 2"},
                    "Deleting.....Failed.",
                    1,
                    false,
                    {kStays}},
        OutcomeCase{"DeleteTheKernelWasNotToldOf",
                    Action::Delete,
                    false,
                    InterpreterKernelNotTold,
                    true,
                    0,
                    {"select partition 2"},
                    "Deleting.....Failed.",
                    1,
                    false,
                    {"hibernest-diskpart: line 3: set id=07 override: refused by the test"}},
        OutcomeCase{"GiveBackRefused",
                    Action::Delete,
                    false,
                    0,
                    true,
                    InterpreterInUse,
                    {"select partition 2", "select partition 1"},
                    "Deleting.....Done.",
                    0,
                    false,
                    {kNote}},
        OutcomeCase{"DeleteOnAReadOnlyDisk",
                    Action::Delete,
                    true,
                    0,
                    true,
                    0,
                    {},
                    "Deleting.....Failed.",
                    1,
                    false,
                    {kReadOnly}}),
    [](const auto& param) { return std::string(param.param.name); });

// With --json, --create and --delete print one object with why, and nothing else on standard
// output; --ensure puts the interpreter's words in its reason.
struct JsonCase {
  const char* name;
  Action action;
  bool readOnly;
  int exitCode;
  std::string json;  // the whole of standard output, or for --ensure a part of it
};
class JsonReports : public WorkflowsTest, public ::testing::WithParamInterface<JsonCase> {};

TEST_P(JsonReports, SayWhyAndWhetherTheSpaceCameBack) {
  const JsonCase& c = GetParam();
  auto& disk = AddDisk(0);
  disk.ReadOnly = c.readOnly;
  if (c.action == Action::Delete) disk.AddPartition(100 * 1024 + 1, 256, 0x84);
  interpreter->ScriptPath = fakes.scripts.PrivateFolder(fakes.process.TempPath()) + kScriptFileName;
  interpreter->Answer = [this](const Lines& s) -> std::uint32_t {
    if (Has(s, "delete partition")) {
      std::erase_if(Drive(0).Layout.Entries,
                    [](const PartitionEntry& e) { return e.PartitionNumber == 2; });
      return 0;
    }
    return s.at(2).starts_with("extend") ? InterpreterInUse : InterpreterNoRoom;
  };
  interpreter->Said = [](const Lines& s) { return Refusal(s) + "\n"; };
  CommandLineRequest request;
  request.What = c.action;
  request.Json = true;
  if (c.action != Action::Delete) request.SizeInMB = 256;
  std::ostringstream out, err;
  EXPECT_EQ(RunCommandLine(platform, *fakes.dispatcher, request, {}, out, err), c.exitCode);
  if (c.action == Action::Ensure) {
    EXPECT_NE(out.str().find(c.json), std::string::npos) << out.str();
  } else {
    EXPECT_EQ(out.str(), c.json);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonReports,
    ::testing::Values(
        JsonCase{"DeleteWithoutTheGiveBack", Action::Delete, false, 0,
                 "{\"result\":\"deleted\",\"changed\":true,\"spaceGivenBack\":false,"
                 "\"unallocatedMB\":256,\"status\":\"Deleting.....Done.\",\"reason\":" +
                     JsonString(kNote) + "}\n"},
        JsonCase{"CreateOnAReadOnlyDisk", Action::Create, true, 1,
                 "{\"result\":\"failed\",\"changed\":false,\"status\":\"Creating.....Failed.\","
                 "\"reason\":" +
                     JsonString(kReadOnly) + "}\n"},
        JsonCase{"EnsureWithoutRoom", Action::Ensure, false, 1,
                 "\"reason\":\"hibernest-diskpart: line 2: create partition primary size=256: "
                 "refused by the test\\nhibernest-diskpart: line 2: create partition logical "
                 "size=256: refused by the test\\n"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace hibernest::testing
