// The debug log shows its lines in a console of its own, each in its colour (14 headings, 10
// sections, 7 the rest); proved by reading the console's screen buffer back under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "diag/DebugConsole.h"
#include "platform/windows/WindowsConsole.h"

namespace hibernest {
namespace {

// One row of the console's screen buffer: its text (trailing blanks dropped)
// and the attribute of its first character.
struct Row {
  std::wstring Text;
  WORD Attribute = 0;
};

Row ReadRow(SHORT y) {
  HANDLE screen =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  Row row;
  wchar_t text[80];
  WORD attributes[80];
  DWORD read = 0;
  ReadConsoleOutputCharacterW(screen, text, 80, COORD{0, y}, &read);
  row.Text.assign(text, read);
  row.Text.erase(row.Text.find_last_not_of(L' ') + 1);
  ReadConsoleOutputAttribute(screen, attributes, 80, COORD{0, y}, &read);
  row.Attribute = read > 0 ? attributes[0] : 0;
  CloseHandle(screen);
  return row;
}

TEST(WindowsConsole, LogLinesAppearInTheirColoursAndTheAttributeReturnsToSeven) {
  WindowsConsole console;
  TDebugConsole& log = TDebugConsole::GetInstance(true, &console);
  log.Write("ScanDisks", LogHeading, true);
  log.Write("Disk 0", LogSection, true);
  log.WriteLine("DiskNum=0 \xC3\xA9");  // UTF-8 inside, UTF-16 in the console
  EXPECT_EQ(console.TextAttribute(), std::optional<std::uint16_t>(LogPlain));

  // The log ends each line with the next one: row 0 stays empty.
  EXPECT_EQ(ReadRow(0).Text, L"");
  const Row heading = ReadRow(1);
  const Row section = ReadRow(2);
  const Row plain = ReadRow(3);
  EXPECT_EQ(heading.Text, L"ScanDisks");
  EXPECT_EQ(heading.Attribute, LogHeading);
  EXPECT_EQ(section.Text, L"Disk 0");
  EXPECT_EQ(section.Attribute, LogSection);
  EXPECT_EQ(plain.Text, L"DiskNum=0 \u00E9");
  EXPECT_EQ(plain.Attribute, LogPlain);
  TDebugConsole::ReleaseInstance();
}

TEST(WindowsConsole, AClosedConsoleTakesNoWritesAndReadsNoAttribute) {
  WindowsConsole console;
  EXPECT_EQ(console.TextAttribute(), std::nullopt);
  console.WriteText("nowhere");  // no console open: nothing happens
  ASSERT_TRUE(console.Open());
  console.SetTextAttribute(12);
  EXPECT_EQ(console.TextAttribute(), std::optional<std::uint16_t>(12));
  console.Close();
  EXPECT_EQ(console.TextAttribute(), std::nullopt);
}

}  // namespace
}  // namespace hibernest
