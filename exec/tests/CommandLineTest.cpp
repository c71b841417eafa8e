// Command lines split into the arguments the Windows rules give, and quoting
// survives the split. Proved on tables of texts with blanks, quotes and backslashes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exec/CommandLine.h"

namespace hibernest {
namespace {

using Words = std::vector<std::string>;

// One row of the table: a command line and the arguments it must give, the program first. A line
// of blanks alone gives no arguments, not one empty argument.
struct SplitCase {
  const char* line;
  Words words;
};

class SplitTable : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTable, GivesTheArguments) {
  EXPECT_EQ(SplitCommandLine(GetParam().line), GetParam().words);
}

// After the program, backslashes are special only in front of a quote. In a\\\"b the three give
// one backslash and a plain quote, so no quoting starts and c and d stay separate. In a\\\\"b c"
// the four give two backslashes and the quote opens quoting, so the blank is kept. A doubled quote
// inside quotes gives one quote and quoting goes on: a"b"" c d is the single argument ab" c d.
INSTANTIATE_TEST_SUITE_P(
    Rules, SplitTable,
    ::testing::Values(
        SplitCase{"", {}}, SplitCase{" \t ", {}}, SplitCase{"  p \t a  b  ", {"p", "a", "b"}},
        // The program: quotes switch quoting, backslashes stay.
        SplitCase{R"("/opt/my tools/nativecmd" x)", {"/opt/my tools/nativecmd", "x"}},
        SplitCase{R"(C:\Tools\ x)", {R"(C:\Tools\)", "x"}},
        SplitCase{R"("C:\Tools\"x y)", {R"(C:\Tools\x)", "y"}},
        SplitCase{R"(a"b c"d e)", {"ab cd", "e"}},
        // Later arguments.
        SplitCase{R"(p "a b c" d e)", {"p", "a b c", "d", "e"}},
        SplitCase{R"(p a\\\b d"e f"g h)", {"p", R"(a\\\b)", "de fg", "h"}},
        SplitCase{R"(p a\\\"b c d)", {"p", R"(a\"b)", "c", "d"}},
        SplitCase{R"(p a\\\\"b c" d e)", {"p", R"(a\\b c)", "d", "e"}},
        SplitCase{R"(p a"b"" c d)", {"p", R"(ab" c d)"}}, SplitCase{R"(p "" "")", {"p", "", ""}},
        SplitCase{R"(p "C:\Temp\\" x)", {"p", R"(C:\Temp\)", "x"}},
        SplitCase{R"(p "unclosed quote)", {"p", "unclosed quote"}},
        SplitCase{"p 'single quotes' stay", {"p", "'single", "quotes'", "stay"}},
        SplitCase{
            R"("/opt/tools/nativecmd" "'/opt/tools/hibernest-diskpart' /S '/tmp/a b/DPINPUT.TXT'")",
            {"/opt/tools/nativecmd",
             "'/opt/tools/hibernest-diskpart' /S '/tmp/a b/DPINPUT.TXT'"}}));

// Each word is quoted and split twice: alone after a bare program name, then in one long line,
// where a closing quote lost to a backslash would also spoil the words after it.
TEST(QuoteArgument, SurvivesTheSplitInAnyCompany) {
  const Words tricky{"",       "plain",    "a b",         R"(a"b)",    R"(a\)",
                     R"(a\\)", R"(a\\"b)", R"(\\srv\s\)", "tab\there", R"("")",
                     "'x'",    "end\\ ",   "\\\"\\"};
  std::string line = *QuoteProgram("/opt/my tools/p");
  for (const auto& word : tricky) {
    std::string alone = "p ";
    alone += QuoteArgument(word);
    EXPECT_EQ(SplitCommandLine(alone), (Words{"p", word})) << word;
    line += ' ';
    line += QuoteArgument(word);
  }
  Words all{"/opt/my tools/p"};
  all.insert(all.end(), tricky.begin(), tricky.end());
  EXPECT_EQ(SplitCommandLine(line), all);
}

TEST(QuoteArgument, AlwaysQuotes) {
  EXPECT_EQ(QuoteArgument("/tmp/DPINPUT.TXT"), R"("/tmp/DPINPUT.TXT")");
  EXPECT_EQ(QuoteArgument(R"(C:\Temp\)"), R"("C:\Temp\\")");
}

// In the program's place a backslash escapes nothing, so the last one stays single, where
// QuoteArgument doubles it. For the same reason a quote inside the name cannot be written at all,
// and the result is nullopt.
TEST(QuoteProgram, RefusesANameTheFirstArgumentCannotCarry) {
  EXPECT_EQ(QuoteProgram(R"(C:\Tools\)"), R"("C:\Tools\")");
  EXPECT_EQ(SplitCommandLine(*QuoteProgram(R"(C:\Tools\)")), Words{R"(C:\Tools\)"});
  EXPECT_EQ(QuoteProgram(R"(/opt/a"b/p)"), std::nullopt);
}

TEST(QuoteForShell, QuotesSingleQuotesTheShellWay) {
  EXPECT_EQ(QuoteForShell("/tmp/a b/$HOME/`x`"), "'/tmp/a b/$HOME/`x`'");
  // Single quotes cannot hold a single quote: they close after it, \' gives the character, and a
  // new pair opens for s.
  EXPECT_EQ(QuoteForShell("it's"), R"('it'\''s')");
  EXPECT_EQ(QuoteForShell(""), "''");
}

// The interpreter's command as each command processor gets it from the
// launcher: switches bare, paths quoted the processor's way.
TEST(ProcessorCommands, QuotePathsAndKeepSwitchesBare) {
  const std::vector<std::string> posix = {"/opt/my tools/hibernest-diskpart", "/S", "/tmp/it's",
                                          "--disk", "/img/a.img"};
  EXPECT_EQ(ShellCommand(posix),
            R"('/opt/my tools/hibernest-diskpart' /S '/tmp/it'\''s' --disk '/img/a.img')");
  // The outer pair of quotes is there for cmd to strip, which leaves the pairs around the two
  // paths whole.
  EXPECT_EQ(
      CommandProcessorCommand({R"(C:\Windows\System32\diskpart.exe)", "/S",
                               R"(C:\Users\A B\AppData\Local\Temp\DPINPUT.TXT)"}),
      std::optional<std::string>(
          R"(""C:\Windows\System32\diskpart.exe" /S "C:\Users\A B\AppData\Local\Temp\DPINPUT.TXT"")"));
  // What cmd would read as a variable or as the end of a quoted path is refused.
  EXPECT_EQ(CommandProcessorCommand({R"(C:\diskpart.exe)", "/S", R"(C:\%TEMP%\x)"}), std::nullopt);
  EXPECT_EQ(CommandProcessorCommand({R"(C:\diskpart.exe)", "/S", R"(C:\a" & del x)"}),
            std::nullopt);
  // Only real switch shapes stay bare.
  for (const char* word : {"/s", "--expect-disk"}) EXPECT_TRUE(IsSwitch(word)) << word;
  // Near misses count as paths or plain words and get quoted. A slash takes exactly one letter, so
  // /tmp is not mistaken for a switch.
  for (const char* word : {"/", "/SS", "--", "-d", "--Disk", "/tmp", "--a b"}) {
    EXPECT_FALSE(IsSwitch(word)) << word;
  }
}

}  // namespace
}  // namespace hibernest
