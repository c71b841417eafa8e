// Scripts go only into a folder nobody else may enter, never through a link or into another's
// file; the interpreter is found beside the program first. Proved in a scratch folder with plants.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/linux/LinuxChildProcesses.h"
#include "platform/linux/LinuxScriptFiles.h"

namespace hibernest {
namespace {

namespace fs = std::filesystem;
using fs::perms;

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Looks at the path itself, not at what a link points to, so a link to a private folder gives
// false, as does a path that does not exist.
bool OnlyOwnerMayEnter(const fs::path& folder) {
  const auto mode = fs::symlink_status(folder).permissions();
  return fs::is_directory(fs::symlink_status(folder)) &&
         (mode & (perms::group_all | perms::others_all)) == perms::none;
}

class LinuxScriptFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The blank in the name puts one into every path below, so commands given to Shell must quote
    // their paths. The clock value keeps the folders of different tests apart.
    temp = fs::temp_directory_path() /
           ("hibernest-scripts " +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(temp);
    fs::permissions(temp, perms::all);  // like /tmp: everybody may plant things here
  }
  void TearDown() override { fs::remove_all(temp); }

  // Runs a command; its exit code.
  std::uint32_t Shell(const std::string& command) {
    LinuxChildProcesses children;
    ChildStart started = children.Start({"sh", "-c", command});
    char buffer[256];
    // The output is read to its end before the wait: a child that fills the pipe stops until
    // somebody reads, and WaitForExit would then wait for it forever.
    while (started.Child->ReadOutput(buffer, sizeof(buffer)) > 0) {
    }
    return started.Child->WaitForExit();
  }

  fs::path temp;
  LinuxScriptFiles files;
};

TEST_F(LinuxScriptFilesTest, PrivateFolderIsMadeOnceAndKept) {
  const std::string folder = files.PrivateFolder(temp.string());
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  // The folder ends in a slash, so the first parent_path only takes that off; the second one steps
  // up to temp.
  EXPECT_EQ(fs::path(folder).parent_path().parent_path(), temp);
  EXPECT_TRUE(OnlyOwnerMayEnter(folder));
  EXPECT_EQ(files.PrivateFolder(temp.string() + "/"), folder);
}

TEST_F(LinuxScriptFilesTest, PlantedFolderIsPassedOver) {
  // One call tells which name is chosen when nothing is in the way. The folder is then removed, so
  // that each plant can take exactly that name.
  const fs::path stem = fs::path(files.PrivateFolder(temp.string())).parent_path();
  fs::remove_all(stem);
  const fs::path elsewhere = temp / "elsewhere";
  fs::create_directory(elsewhere);
  // The link's target is itself private, so a check that followed the link would accept it.
  fs::permissions(elsewhere, perms::owner_all);

  enum Plant { OpenToOthers, LinkToAnotherFolder, OwnedByAnother };
  for (Plant plant : {OpenToOthers, LinkToAnotherFolder, OwnedByAnother}) {
    fs::remove_all(stem);
    if (plant == LinkToAnotherFolder) {
      fs::create_directory_symlink(elsewhere, stem);
    } else {
      fs::create_directory(stem);
      fs::permissions(stem, plant == OpenToOthers ? perms::all : perms::owner_all);
      // Changing the owner normally needs root; without that right this plant cannot be made and
      // the case is skipped.
      if (plant == OwnedByAnother && Shell("chown 65534 '" + stem.string() + "'") != 0) continue;
    }
    const std::string folder = files.PrivateFolder(temp.string());
    ASSERT_FALSE(folder.empty()) << plant;
    EXPECT_NE(fs::path(folder).parent_path(), stem) << plant;
    EXPECT_TRUE(OnlyOwnerMayEnter(folder)) << plant;
    EXPECT_TRUE(files.WriteScript(folder + "DPINPUT.TXT", "exit\r\n").Written()) << plant;
    EXPECT_TRUE(fs::is_empty(elsewhere)) << plant;
  }
}

// The second script is shorter on purpose: 21 bytes over 47. Without emptying the file, the last
// 26 bytes of the first script would stay behind the new exit line. The bytes read back must
// therefore equal the second text exactly.
TEST_F(LinuxScriptFilesTest, WritingEmptiesTheFileFirst) {
  const std::string script = files.PrivateFolder(temp.string()) + "DPINPUT.TXT";
  ASSERT_TRUE(
      files.WriteScript(script, "select disk 1\r\ncreate partition primary\r\nexit\r\n").Written());
  ASSERT_TRUE(files.WriteScript(script, "select disk 2\r\nexit\r\n").Written());
  EXPECT_EQ(Read(script), "select disk 2\r\nexit\r\n");
  const auto mode = fs::status(script).permissions();
  EXPECT_EQ(mode & (perms::group_all | perms::others_all), perms::none);
}

TEST_F(LinuxScriptFilesTest, RefusesWhatIsNotItsOwnPlainFile) {
  const fs::path folder = files.PrivateFolder(temp.string());
  const fs::path script = folder / "DPINPUT.TXT";
  const fs::path victim = temp / "victim";
  std::ofstream(victim) << "precious";

  enum Plant { SymbolicLink, SecondName, AnothersFile, FolderOpenedUp };
  for (Plant plant : {SymbolicLink, SecondName, AnothersFile, FolderOpenedUp}) {
    // Removing a symbolic or hard link takes away only that name, so the victim lives on for the
    // next plant. The folder is made private again as well, which leaves the new plant as the only
    // reason to refuse.
    fs::remove(script);
    fs::permissions(folder, perms::owner_all);
    switch (plant) {
      case SymbolicLink:
        fs::create_symlink(victim, script);
        break;
      case SecondName:
        // This is a plain file of the user's own with ordinary rights; only its count of names
        // shows that writing here would change the victim too.
        fs::create_hard_link(victim, script);
        break;
      case AnothersFile:
        std::ofstream(script) << "theirs";
        if (Shell("chown 65534 '" + script.string() + "'") != 0) continue;
        break;
      case FolderOpenedUp:
        fs::permissions(folder, perms::all);
        break;
    }
    EXPECT_FALSE(files.WriteScript(script.string(), "exit\r\n").Written()) << plant;
    // A refusal alone is not enough: opening the file with truncation before checking it would
    // already have emptied the victim.
    EXPECT_EQ(Read(victim), "precious") << plant;
  }
  fs::permissions(folder, perms::owner_all);
  fs::remove(script);
  EXPECT_FALSE(files.WriteScript(temp.string() + "/DPINPUT.TXT", "exit\r\n").Written())
      << "a folder others may write to";
}

TEST_F(LinuxScriptFilesTest, FindsTheProgramBesideFirstThenAlongAbsolutePath) {
  const fs::path beside = temp / "bin";
  const fs::path onPath = temp / "path bin";
  const fs::path notRunnable = temp / "plain";
  for (const auto& folder : {beside, onPath, notRunnable}) fs::create_directory(folder);
  auto program = [](const fs::path& file, perms mode) {
    std::ofstream(file) << "#!/bin/sh\n";
    fs::permissions(file, mode);
  };
  program(onPath / "hibernest-diskpart", perms::owner_all);
  program(notRunnable / "hibernest-diskpart", perms::owner_read | perms::owner_write);

  const std::string oldPath = std::getenv("PATH");
  const fs::path here = fs::current_path();
  fs::current_path(onPath);  // a relative PATH folder would find it here
  // Four entries are tried: a folder whose file may not be executed, the current folder as a dot,
  // an empty entry, which by convention also means the current folder, and last the absolute
  // folder that must win.
  setenv("PATH", (notRunnable.string() + ":.::" + onPath.string()).c_str(), 1);
  EXPECT_EQ(files.FindProgram("hibernest-diskpart", beside.string()),
            (onPath / "hibernest-diskpart").string());
  program(beside / "hibernest-diskpart", perms::owner_all);
  EXPECT_EQ(files.FindProgram("hibernest-diskpart", beside.string() + "/"),
            (beside / "hibernest-diskpart").string());
  // The current folder still holds a runnable copy, and the folder beside holds one without
  // execute rights. Neither may be returned. The search path and current folder belong to the
  // whole process, so both are put back afterwards.
  setenv("PATH", ".", 1);
  EXPECT_EQ(files.FindProgram("hibernest-diskpart", notRunnable.string()), std::nullopt);
  setenv("PATH", oldPath.c_str(), 1);
  fs::current_path(here);
}

}  // namespace
}  // namespace hibernest
