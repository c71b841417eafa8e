// A planted backup folder does not make hibernest-diskpart write anywhere else:
// a link in its place, a folder others may write to, or one of another user is
// refused before the table is touched, and nothing appears where a link points.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "disk/tests/DiskImages.h"

namespace hibernest {
namespace {

namespace fs = std::filesystem;
using images::CommandResult;
using images::ImageContent;
using images::Quoted;
using images::ScratchFolder;
using images::Sfdisk;
using images::Shell;

// One way to prepare a bad backup folder. Plant receives two paths that the test has not created;
// NeedsRoot marks a case that only root can set up.
struct Planted {
  const char* Name;
  void (*Plant)(const std::string& backups, const std::string& elsewhere);
  bool NeedsRoot;
};

const Planted kPlanted[] = {
    {"LinkToAnotherFolder",
     [](const std::string& backups, const std::string& elsewhere) {
       // The target really exists, so anything written through the link would turn up in it.
       fs::create_directory(elsewhere);
       fs::create_directory_symlink(elsewhere, backups);
     },
     false},
    {"FolderOthersMayWrite",
     [](const std::string& backups, const std::string&) {
       fs::create_directory(backups);
       ::chmod(backups.c_str(), 0777);
     },
     false},
    {"FolderOfAnotherUser",
     [](const std::string& backups, const std::string&) {
       fs::create_directory(backups);
       ::chmod(backups.c_str(), 0700);
       if (::chown(backups.c_str(), 65534, 65534) != 0) FAIL() << "chown";
     },
     true},
};

TEST(BackupFolderTest, APlantedBackupFolderIsRefusedBeforeAnyWrite) {
  if (!images::HasTool("sfdisk")) GTEST_SKIP() << "needs sfdisk";
  for (const Planted& c : kPlanted) {
    SCOPED_TRACE(c.Name);
    // Passes over this case only; GTEST_SKIP would end the whole test and drop the others.
    if (c.NeedsRoot && ::geteuid() != 0) continue;
    ScratchFolder folder;
    const std::string image = folder.Image("gpt.img", 64);
    ASSERT_TRUE(Sfdisk(image, "label: gpt\nstart=1M, size=8M\n"));
    const std::string before = ImageContent(image);
    const std::string backups = folder.Path() + "/backups";
    const std::string elsewhere = folder.Path() + "/elsewhere";
    c.Plant(backups, elsewhere);
    // The doubled backslashes reach the shell as \n, which printf turns into line breaks.
    Shell("printf 'select disk 0\\ncreate partition primary size=1\\n' > " +
          Quoted(folder.Path() + "/script.txt"));
    // Standard error is merged into the output, because the message looked for below may be
    // written there.
    const CommandResult run = Shell(
        "HIBERNEST_BACKUP_DIR=" + Quoted(backups) + " " + Quoted(HIBERNEST_DISKPART) + " /S " +
        Quoted(folder.Path() + "/script.txt") + " --disk " + Quoted(image) + " 2>&1");
    EXPECT_NE(run.Exit, 0) << run.Output;
    // Any failure gives a nonzero status, so the text must show that the folder was the reason.
    EXPECT_NE(run.Output.find("backup folder"), std::string::npos) << run.Output;
    // Compared inside EXPECT_TRUE so that a failure does not print two whole disk images.
    EXPECT_TRUE(ImageContent(image) == before) << "the table was written";
    // Of the planted cases, only the link creates this folder.
    if (fs::exists(elsewhere)) {
      EXPECT_TRUE(fs::is_empty(elsewhere)) << "written through the link";
    }
  }
}

}  // namespace
}  // namespace hibernest
