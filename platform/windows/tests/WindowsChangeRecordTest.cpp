// The note of a change in progress in a folder of Wine's temporary folder: whole
// after every write, with no file of the write left beside it. (Wine keeps no
// rights a folder is made with: those of the note's folder show on Windows only.)
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/windows/WindowsChangeRecord.h"

namespace hibernest {
namespace {

namespace fs = std::filesystem;

class WindowsChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch =
        fs::temp_directory_path() / ("hibernest-changes-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(scratch);
    folder = scratch / "Hibernest";
  }
  void TearDown() override { fs::remove_all(scratch); }

  static std::string Content(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path scratch;
  fs::path folder;  // made by the first write
};

TEST_F(WindowsChanges, EachWriteLeavesExactlyItsNoteAndClearRemovesIt) {
  WindowsChangeRecord changes(folder.string());
  const fs::path note = folder / "change-in-progress.txt";
  EXPECT_EQ(changes.Read(), "");
  EXPECT_EQ(changes.Clear(), "");  // no folder yet: nothing to remove
  // Each replaces the one before whole: a shorter note leaves no tail of a longer one.
  const std::vector<std::string> notes = {
      "create disk=0 size=8192 step=shrink\n",
      "delete disk=1\r\nvolume=\xc3\x9c"
      "bung \xe2\x80\x93 \xe6\x97\xa5\xe6\x9c\xac\nend\n",
      "x",
      std::string(64 * 1024, 'n'),
      "",
  };
  for (const std::string& text : notes) {
    SCOPED_TRACE(text.substr(0, 40));
    ASSERT_EQ(changes.Write(text), "");
    EXPECT_EQ(changes.Read(), text);
    EXPECT_EQ(Content(note), text);
    EXPECT_FALSE(fs::exists(folder / "change-in-progress.new"));
  }
  ASSERT_EQ(changes.Write("create disk=0\n"), "");
  EXPECT_EQ(changes.Clear(), "");
  EXPECT_FALSE(fs::exists(note));
  EXPECT_EQ(changes.Read(), "");
  EXPECT_EQ(changes.Clear(), "");
}

TEST_F(WindowsChanges, WhatCannotBeWrittenIsRefusedWithTheNoteBeforeLeftStanding) {
  std::ofstream(scratch / "file.txt") << "a file, not a folder";
  fs::create_directories(scratch / "Taken" / "change-in-progress.txt");
  struct Case {
    const char* what;
    std::string folder;
    std::string note;
  };
  const std::vector<Case> cases = {
      {"a folder under a file", (scratch / "file.txt" / "Hibernest").string(), "create\n"},
      {"no folder at all", "", "create\n"},
      // Written whole, then not put in place: the written file goes too.
      {"the note's name taken by a folder", (scratch / "Taken").string(), "create\n"},
      {"a note larger than a read gives back", folder.string(), std::string(64 * 1024 + 1, 'n')},
  };
  ASSERT_EQ(WindowsChangeRecord(folder.string()).Write("before\n"), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WindowsChangeRecord changes(c.folder);
    EXPECT_NE(changes.Write(c.note), "");
    EXPECT_FALSE(fs::exists(fs::path(c.folder) / "change-in-progress.new"));
  }
  EXPECT_EQ(WindowsChangeRecord(folder.string()).Read(), "before\n");
  EXPECT_FALSE(fs::exists(scratch / "file.txt" / "Hibernest"));
  // A note too large to be one of ours is no note.
  std::ofstream(folder / "change-in-progress.txt", std::ios::binary)
      << std::string(64 * 1024 + 1, 'n');
  EXPECT_EQ(WindowsChangeRecord(folder.string()).Read(), "");
}

TEST(CommonChangeRecordFolder, HibernestsFolderInTheCommonApplicationData) {
  EXPECT_EQ(CommonChangeRecordFolder(), "C:\\ProgramData\\Hibernest");
}

}  // namespace
}  // namespace hibernest
