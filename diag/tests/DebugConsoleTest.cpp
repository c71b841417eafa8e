// The log keeps lines while no console is shown and shows them once enabled.
// Proved on a console in memory that remembers every piece with its colour.
#include <gtest/gtest.h>

#include "diag/DebugConsole.h"
#include "platform/fake/FakeConsole.h"

namespace hibernest {
namespace {

// Each test reaches the one shared log, bound to a console of its own. Calls to GetInstance
// without a console keep using the one that the test's first call bound.
class DebugConsoleTest : public ::testing::Test {
 protected:
  // Runs before the fixture's members are destroyed, so the shared log is gone while `console`
  // still exists. Without it the next test would get this test's log, with its kept lines and its
  // dead console.
  void TearDown() override { TDebugConsole::ReleaseInstance(); }
  FakeConsole console;
};

TEST_F(DebugConsoleTest, KeepsLinesWithoutConsoleAndJoinsContinuations) {
  TDebugConsole& log = TDebugConsole::GetInstance(false, &console);
  log.Write("first", LogHeading, false);  // nothing to continue yet: a line of its own
  log.Write("DiskIndex=0", LogHeading, true);
  log.Write(" more", LogSection, false);
  log.WriteLine("PartCount=2");

  // " more" was written with false as its last argument, so it extends the line before it,
  // whatever its colour. "first" was written the same way but found no line to extend.
  EXPECT_EQ(log.PendingLines(),
            (std::vector<std::string>{"first", "DiskIndex=0 more", "PartCount=2"}));
  EXPECT_EQ(console.OpenCount, 0);
  EXPECT_TRUE(console.Pieces.empty());
}

TEST_F(DebugConsoleTest, ShowsColoursOnOneRowAndAlwaysReturnsToPlain) {
  console.Attribute = 12;  // whatever was set before, each write ends in 7
  TDebugConsole& log = TDebugConsole::GetInstance(true, &console);
  log.Write("DiskIndex=0", LogHeading, true);
  log.Write("PartIndex=1", LogSection, false);

  ASSERT_EQ(console.Pieces.size(), 2u);
  EXPECT_EQ(console.Pieces[0].attribute, LogHeading);
  EXPECT_EQ(console.Pieces[0].text, "\nDiskIndex=0");
  EXPECT_EQ(console.Pieces[1].attribute, LogSection);
  EXPECT_EQ(console.Pieces[1].text, "PartIndex=1");
  EXPECT_EQ(console.Attribute, LogPlain);
  // The line break comes in front of a new line, not after it, so the first row is empty and
  // "PartIndex=1" still lands on the row of "DiskIndex=0".
  EXPECT_EQ(console.Rows(), (std::vector<std::string>{"", "DiskIndex=0PartIndex=1"}));
  EXPECT_TRUE(log.PendingLines().empty());
}

TEST_F(DebugConsoleTest, EnablingLaterShowsKeptLinesInOrderInPlainColour) {
  TDebugConsole& log = TDebugConsole::GetInstance(false, &console);
  log.Write("heading", LogHeading, true);
  log.WriteLine("key=value");

  TDebugConsole::GetInstance(true);

  EXPECT_TRUE(log.Enabled());
  EXPECT_TRUE(log.PendingLines().empty());
  EXPECT_EQ(console.Rows(), (std::vector<std::string>{"", "heading", "key=value"}));
  // Kept lines are stored as text alone: "heading" was written with LogHeading but is shown in
  // plain colour.
  for (const auto& piece : console.Pieces) EXPECT_EQ(piece.attribute, LogPlain);
}

TEST_F(DebugConsoleTest, StaysEnabledWhenAskedWithFalse) {
  TDebugConsole::GetInstance(true, &console);
  TDebugConsole& log = TDebugConsole::GetInstance(false);
  log.WriteLine("still shown");
  // The second call neither closed the console nor opened it again.
  EXPECT_EQ(console.OpenCount, 1);
  EXPECT_EQ(console.Rows().back(), "still shown");
}

TEST_F(DebugConsoleTest, ConsoleThatCannotOpenKeepsLinesAfterEnabling) {
  console.CanOpen = false;
  TDebugConsole& log = TDebugConsole::GetInstance(false, &console);
  log.WriteLine("kept");
  TDebugConsole::GetInstance(true);
  log.WriteLine("also kept");
  // A failed open loses nothing: the line from before the attempt and the one written after it are
  // both still kept, in order.
  EXPECT_EQ(log.PendingLines(), (std::vector<std::string>{"kept", "also kept"}));
  EXPECT_TRUE(console.Pieces.empty());
}

TEST_F(DebugConsoleTest, SetColourReportsPreviousAttribute) {
  TDebugConsole& keeping = TDebugConsole::GetInstance(false, &console);
  EXPECT_EQ(keeping.SetColour(LogHeading), LogPlain);  // no console: nothing happens
  EXPECT_EQ(console.Attribute, 7);
  TDebugConsole::ReleaseInstance();

  TDebugConsole& log = TDebugConsole::GetInstance(true, &console);
  console.Attribute = 0;  // an unset attribute reads as plain
  EXPECT_EQ(log.SetColour(LogSection), LogPlain);
  EXPECT_EQ(log.SetColour(LogHeading), LogSection);
  console.CanReadAttribute = false;
  EXPECT_EQ(log.SetColour(LogPlain), LogPlain);
  // With the attribute unreadable the reported previous value falls back to plain, but the new
  // colour is still set; before this call it was LogHeading.
  EXPECT_EQ(console.Attribute, LogPlain);
}

TEST_F(DebugConsoleTest, ReleaseClosesTheConsoleOnce) {
  TDebugConsole::GetInstance(true, &console);
  TDebugConsole::ReleaseInstance();
  TDebugConsole::ReleaseInstance();
  EXPECT_EQ(console.CloseCount, 1);
  EXPECT_FALSE(TDebugConsole::HasInstance());
}

}  // namespace
}  // namespace hibernest
