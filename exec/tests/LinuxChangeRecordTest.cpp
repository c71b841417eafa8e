// The note of a change in progress on Linux: replaced whole, never through a link, and its folder
// made only for its owner. Proved in a scratch folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/linux/LinuxChangeRecord.h"

namespace hibernest {
namespace {

namespace fs = std::filesystem;

class LinuxChangeRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp = fs::temp_directory_path() /
           ("hibernest-notes-" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(temp);
  }
  void TearDown() override { fs::remove_all(temp); }

  fs::path temp;
};

TEST_F(LinuxChangeRecordTest, ANoteIsReplacedWholeAndRemovedAndItsFolderIsTheOwnersAlone) {
  LinuxChangeRecord record((temp / "state").string());
  EXPECT_EQ(record.Read(), "");
  // The folders above it are made too, as a new user's ~/.local/state may be missing.
  EXPECT_EQ(LinuxChangeRecord((temp / "home" / ".local" / "state" / "hibernest").string())
                .Write("disk: /dev/sda\n"),
            "");
  EXPECT_EQ(record.Clear(), "");  // nothing to remove is no failure

  const std::string first = "disk: /dev/sda\nchange: Create\nwhat: ü, 2048 MB\n";
  ASSERT_EQ(record.Write(first), "");
  EXPECT_EQ(record.Read(), first);
  EXPECT_EQ(fs::status(temp / "state").permissions() & fs::perms::all, fs::perms::owner_all);
  ASSERT_EQ(record.Write("disk: /dev/sdb\n"), "");
  EXPECT_EQ(record.Read(), "disk: /dev/sdb\n");
  // The new note is renamed into place: no half-written file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp / "state"), fs::directory_iterator()), 1);

  EXPECT_EQ(record.Clear(), "");
  EXPECT_EQ(record.Read(), "");
  EXPECT_FALSE(fs::exists(temp / "state" / "change-in-progress"));
}

TEST_F(LinuxChangeRecordTest, ALinkOrAFileInPlaceOfTheFolderIsRefusedAndNothingIsWritten) {
  fs::create_directories(temp / "elsewhere");
  fs::create_directory_symlink(temp / "elsewhere", temp / "link");
  std::ofstream(temp / "file") << "x";
  for (const char* folder : {"link", "file"}) {
    SCOPED_TRACE(folder);
    LinuxChangeRecord record((temp / folder).string());
    EXPECT_NE(record.Write("disk: /dev/sda\n"), "");
    EXPECT_EQ(record.Read(), "");
  }
  EXPECT_TRUE(fs::is_empty(temp / "elsewhere"));
}

TEST_F(LinuxChangeRecordTest, TheFolderIsRootsOrTheUsersOwnUnlessOneIsNamed) {
  const char* home = std::getenv("HOME");
  const std::string ownHome = home != nullptr ? home : "";
  ::unsetenv("HIBERNEST_STATE_DIR");
  ::setenv("HOME", "/home/someone", 1);
  ::unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(LinuxChangeRecord::FolderFor(true), "/var/lib/hibernest");
  EXPECT_EQ(LinuxChangeRecord::FolderFor(false), "/home/someone/.local/state/hibernest");
  ::setenv("XDG_STATE_HOME", "/home/someone/state", 1);
  EXPECT_EQ(LinuxChangeRecord::FolderFor(false), "/home/someone/state/hibernest");
  ::setenv("HIBERNEST_STATE_DIR", temp.c_str(), 1);
  EXPECT_EQ(LinuxChangeRecord::FolderFor(true), temp.string());
  ::unsetenv("HIBERNEST_STATE_DIR");
  ::unsetenv("XDG_STATE_HOME");
  ::setenv("HOME", ownHome.c_str(), 1);
}

}  // namespace
}  // namespace hibernest
