// A script file is written only as a plain file of this user with one name in a real folder, and
// programs come from Hibernest's folder or the system folder; proved on Wine's temporary folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/windows/SystemFolder.h"
#include "platform/windows/WindowsScriptFiles.h"

namespace hibernest {
namespace {

namespace fs = std::filesystem;

class WindowsScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    folder =
        fs::temp_directory_path() / ("hibernest-scripts-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  WindowsScriptFiles scripts;
  fs::path folder;
};

TEST_F(WindowsScripts, TheTemporaryFolderHoldsTheScriptAndARewriteReplacesIt) {
  const std::string temp = scripts.PrivateFolder(folder.string());
  ASSERT_EQ(temp, folder.string() + "\\");
  const std::string script = temp + "DPINPUT.TXT";
  ASSERT_TRUE(scripts.WriteScript(script, "select disk 1\r\nexit\r\n").Written());
  ASSERT_TRUE(scripts.WriteScript(script, "exit\r\n").Written());
  EXPECT_EQ(Read(script), "exit\r\n");
}

TEST_F(WindowsScripts, AFileWithASecondNameIsRefusedAndLeftAlone) {
  const fs::path other = folder / "other.txt";
  std::ofstream(other, std::ios::binary) << "keep";
  const fs::path script = folder / "DPINPUT.TXT";
  ASSERT_TRUE(CreateHardLinkW(script.wstring().c_str(), other.wstring().c_str(), nullptr));
  EXPECT_FALSE(scripts.WriteScript(script.string(), "exit\r\n").Written());
  EXPECT_EQ(Read(other), "keep");
}

TEST_F(WindowsScripts, AFolderOrAMissingFolderIsRefused) {
  fs::create_directories(folder / "DPINPUT.TXT");
  EXPECT_FALSE(scripts.WriteScript((folder / "DPINPUT.TXT").string(), "exit\r\n").Written());
  EXPECT_FALSE(scripts.WriteScript((folder / "missing" / "DPINPUT.TXT").string(), "x").Written());
  EXPECT_EQ(scripts.PrivateFolder((folder / "missing").string()), "");
}

TEST_F(WindowsScripts, ProgramsComeFromTheProgramFolderOrTheSystemFolderOnly) {
  std::ofstream(folder / "nativecmd.exe") << "";
  EXPECT_EQ(scripts.FindProgram("nativecmd.exe", folder.string()),
            std::optional<std::string>(folder.string() + "\\nativecmd.exe"));
  EXPECT_EQ(scripts.FindProgram("cmd.exe", folder.string()),
            std::optional<std::string>(SystemFolder() + "cmd.exe"));
  // A program in the current folder or along PATH alone is not found.
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  SetEnvironmentVariableW(L"PATH", folder.wstring().c_str());
  EXPECT_EQ(scripts.FindProgram("nativecmd.exe", ""), std::nullopt);
  fs::current_path(before);
}

}  // namespace
}  // namespace hibernest
