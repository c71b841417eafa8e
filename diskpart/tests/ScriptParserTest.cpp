// The script parser turns every documented command form into its command and
// names the first malformed line with what was expected. Tables of lines.
#include <gtest/gtest.h>

#include <random>

#include "diskpart/ScriptParser.h"

namespace hibernest {
namespace {

// The result of Parse is dereferenced unchecked while statics are set up, so the text must stay
// one that Guid::Parse accepts. The good lines spell the same GUID in upper and lower case, and
// both must compare equal to this value.
const Guid kRapidStart = *Guid::Parse("D3BFE2DE-3DAF-11DF-BA40-E3A556D89593");

// Arguments are positional and number comes before size, so a form that has only a size passes 0
// first. Line and Text are left as Command sets them; a test that compares whole commands has to
// fill them in.
Command Made(CommandKind kind, std::int32_t number = 0, std::uint32_t size = 0,
             std::uint8_t type = 0, Guid guid = {}, bool override = false) {
  Command command;
  command.Kind = kind;
  command.Number = number;
  command.SizeMB = size;
  command.MbrType = type;
  command.TypeGuid = guid;
  command.Override = override;
  return command;
}

struct GoodLine {
  const char* line;
  Command expected;
};

TEST(ScriptParserTest, EveryCommandFormParses) {
  // Rows compare whole commands, so a value stored in the wrong field fails too. An id is read as
  // hexadecimal with or without 0x: 84 has to give 0x84, which is 132. The size 4294967295 is the
  // largest that 32 bits hold. The last row mixes blanks, tabs and a trailing carriage return.
  const GoodLine lines[] = {
      {"select disk 1", Made(CommandKind::SelectDisk, 1)},
      {"SELECT DISK=0", Made(CommandKind::SelectDisk, 0)},
      {"Select Partition 5", Made(CommandKind::SelectPartition, 5)},
      {"select partition=2", Made(CommandKind::SelectPartition, 2)},
      {"create partition primary size=4096", Made(CommandKind::CreatePrimary, 0, 4096)},
      {"create partition logical SIZE=1", Made(CommandKind::CreateLogical, 0, 1)},
      {"create partition primary size=4294967295",
       Made(CommandKind::CreatePrimary, 0, 4294967295u)},
      {"set id=84 override", Made(CommandKind::SetMbrId, 0, 0, 0x84, {}, true)},
      {"set id=0x07", Made(CommandKind::SetMbrId, 0, 0, 0x07)},
      {"set id=aB", Made(CommandKind::SetMbrId, 0, 0, 0xAB)},
      {"set id=D3BFE2DE-3DAF-11DF-BA40-E3A556D89593",
       Made(CommandKind::SetGptId, 0, 0, 0, kRapidStart)},
      {"set id=d3bfe2de-3daf-11df-ba40-e3a556d89593 OVERRIDE",
       Made(CommandKind::SetGptId, 0, 0, 0, kRapidStart, true)},
      {"shrink desired=2048", Made(CommandKind::Shrink, 0, 2048)},
      {"extend", Made(CommandKind::Extend)},
      {"extend size=2048", Made(CommandKind::Extend, 0, 2048)},
      {"delete partition", Made(CommandKind::DeletePartition)},
      {"delete partition override", Made(CommandKind::DeletePartition, 0, 0, 0, {}, true)},
      {"list disk", Made(CommandKind::ListDisk)},
      {"LIST PARTITION", Made(CommandKind::ListPartition)},
      {"exit", Made(CommandKind::Exit)},
      {" \tselect   disk\t3  \r", Made(CommandKind::SelectDisk, 3)},
  };
  for (const GoodLine& good : lines) {
    SCOPED_TRACE(good.line);
    const ParsedLine parsed = ParseLine(good.line, 7);
    // This must be an ASSERT, as must the next check: the code after them dereferences Parsed,
    // which holds nothing when the line was refused.
    ASSERT_FALSE(parsed.Error) << parsed.Error->Expected;
    ASSERT_TRUE(parsed.Parsed);
    Command expected = good.expected;
    expected.Line = 7;
    // Text is taken over from the result, so the comparison below says nothing about it. The check
    // after the loop covers it for one line.
    expected.Text = parsed.Parsed->Text;
    EXPECT_EQ(*parsed.Parsed, expected);
  }
  // Blanks at both ends and the carriage return are dropped, while the run of spaces and the tab
  // between words stay as written.
  EXPECT_EQ(ParseLine(" \tselect   disk\t3  \r", 1).Parsed->Text, "select   disk\t3");
}

struct BadLine {
  const char* line;
  const char* expected;  // a part of what the error says was expected
};

TEST(ScriptParserTest, MalformedLinesSayWhatWasExpected) {
  // Number rows sit just past a limit: 2147483648 is one more than a signed 32-bit disk number
  // holds, and 4294967296 one more than a 32-bit size. Disks count from 0 but partitions from 1,
  // so only "partition 0" is refused. The override word does not lift the ban on id 05, and the
  // GUID that ends in 8959 is one digit short.
  const BadLine lines[] = {
      {"crate partition primary size=1", "a command: one of: select"},
      {"select", "select disk N"},
      {"select disk", "select disk N"},
      {"select disk -1", "select disk N"},
      {"select disk 2147483648", "select disk N"},
      {"select disk 1 2", "select disk N"},
      {"select partition 0", "partition number from 1"},
      {"select volume 1", "select disk N"},
      {"create partition primary", "size=S"},
      {"create partition primary size=0", "from 1 to 4294967295"},
      {"create partition primary size=4294967296", "from 1 to 4294967295"},
      {"create partition primary size=1.5", "size=S"},
      {"create partition extended size=10", "create partition primary size=S"},
      {"create partition primary size=10 offset=1", "size=S"},
      {"set id=8", "set id=HH"},
      {"set id=0x8", "set id=HH"},
      {"set id=xyz", "set id=HH"},
      {"set id=84 now", "set id=HH"},
      {"set id=00", "other than 00"},
      {"set id=05 override", "other than 05, 0F and 85"},
      {"set id=0f", "other than 05, 0F and 85"},
      {"set id=EE", "other than EE"},
      {"set id=00000000-0000-0000-0000-000000000000", "zero GUID"},
      {"set id=D3BFE2DE-3DAF-11DF-BA40-E3A556D8959", "set id=GUID"},
      {"shrink", "shrink desired=S"},
      {"shrink minimum=10", "shrink desired=S"},
      {"extend size=", "extend size=S"},
      {"extend all", "extend size=S"},
      {"delete disk", "delete partition"},
      {"delete partition noerr", "delete partition"},
      {"list volume", "list disk or list partition"},
      {"exit now", "exit, alone"},
      {"select\x01disk 1", "a command"},
  };
  for (const BadLine& bad : lines) {
    SCOPED_TRACE(bad.line);
    const ParsedLine parsed = ParseLine(bad.line, 3);
    ASSERT_TRUE(parsed.Error);
    // A result carries either an error or a command, not both, so a caller may test either one.
    EXPECT_FALSE(parsed.Parsed);
    EXPECT_EQ(parsed.Error->Line, 3);
    // Only a part of the message is looked for, so its other words may change without touching
    // this table; the whole message is printed on failure.
    EXPECT_NE(parsed.Error->Expected.find(bad.expected), std::string::npos)
        << parsed.Error->Expected;
  }
}

TEST(ScriptParserTest, AScriptKeepsLineNumbersAndSkipsCommentsAndBlankLines) {
  const ParsedScript script = ParseScript(
      "\xEF\xBB\xBFrem made by Hibernest\r\n"
      "select disk 1\r\n"
      "\r\n"
      "   \t\n"
      "REM create partition nothing=1\n"
      "create partition primary size=4096\r\n"
      "set id=84 override\n"
      "exit");
  ASSERT_TRUE(script.Ok());
  // The count is asserted because the checks below index up to Commands[3].
  ASSERT_EQ(script.Commands.size(), 4u);
  EXPECT_EQ(script.Commands[0].Line, 2);
  EXPECT_EQ(script.Commands[1].Line, 6);
  EXPECT_EQ(script.Commands[1].SizeMB, 4096u);
  EXPECT_EQ(script.Commands[2].Text, "set id=84 override");
  EXPECT_EQ(script.Commands[3].Kind, CommandKind::Exit);
  EXPECT_EQ(script.Commands[3].Line, 8);
  // An empty script is a success with nothing to run, not an error.
  EXPECT_TRUE(ParseScript("").Ok());
  EXPECT_TRUE(ParseScript("").Commands.empty());
}

TEST(ScriptParserTest, TheFirstMalformedLineFailsTheWholeScript) {
  // Lines after an exit are still checked: a script either runs whole or not at all.
  const ParsedScript script =
      ParseScript("select disk 0\ncreate partition primary size=10\nexit\nlist volume\nfoo\n");
  ASSERT_FALSE(script.Ok());
  // Three good lines come before the bad one, yet none of their commands may be handed out, or a
  // caller could run half a script.
  EXPECT_TRUE(script.Commands.empty());
  EXPECT_EQ(*script.Error, (SyntaxError{4, "list volume", "list disk or list partition"}));
}

TEST(ScriptParserTest, AnyBytesAtAllParseWithoutHarm) {
  // What a fuzzer does, in short: random bytes, and valid scripts with bytes changed.
  std::mt19937 random(12345);
  const std::string valid =
      "select disk 0\nselect partition 2\nshrink desired=100\ncreate partition logical "
      "size=5\nset id=0x84 override\nextend size=3\ndelete partition\nexit\n";
  // The generator has a fixed seed, so each run sees the same inputs and a failing round can be
  // repeated.
  for (int round = 0; round < 2000; ++round) {
    std::string text = valid;
    if (round % 2 == 0) {
      // The length is from 0 to 299, so an empty text can occur here too.
      text.assign(static_cast<std::size_t>(random() % 300), '\0');
      for (char& c : text) c = static_cast<char>(random() % 256);
    } else {
      for (int change = 0; change < 4; ++change) {
        // The modulus cannot be zero: this branch keeps the valid script's length and only
        // overwrites bytes. Two changes may hit the same place.
        text[random() % text.size()] = static_cast<char>(random() % 256);
      }
    }
    const ParsedScript script = ParseScript(text);
    // Exactly one of the two must hold, whatever the bytes were.
    EXPECT_NE(script.Ok(), script.Error.has_value());
    for (const Command& command : script.Commands) EXPECT_GT(command.Line, 0);
  }
}

}  // namespace
}  // namespace hibernest
