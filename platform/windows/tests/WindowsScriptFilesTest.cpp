// A script file is written only as a plain file of this user with one name in a real folder, and
// diskpart comes from the system folder and the launcher from Hibernest's; proved on Wine's
// folders.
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

TEST_F(WindowsScripts, TheSystemsDiskPartFromTheSystemFolderAndTheLauncherFromOurs) {
  for (const InterpreterStart how : {InterpreterStart::Direct, InterpreterStart::ThroughLauncher}) {
    const InterpreterProgram interpreter = scripts.Interpreter(folder.string(), how);
    EXPECT_EQ(interpreter.Path, SystemFolder() + "diskpart.exe");
    EXPECT_FALSE(interpreter.TakesDriveArguments);
  }
  EXPECT_EQ(scripts.LauncherPath(folder.string()), folder.string() + "\\nativecmd.exe");
  EXPECT_EQ(scripts.ProcessorCommand({"C:\\a b\\diskpart.exe", "/S", "C:\\t\\DPINPUT.TXT"}),
            std::optional<std::string>(R"(""C:\a b\diskpart.exe" /S "C:\t\DPINPUT.TXT"")"));
}

// A 32-bit Hibernest under WOW64 reaches the real diskpart.exe through the
// Sysnative alias when it starts it itself; the native launcher through System32.
TEST(DiskPartPath, TheRealSystemFolderOnEverySystem) {
  const std::string system = R"(C:\Windows\System32\)";
  const std::string windows = R"(C:\Windows\)";
  const std::string native = R"(C:\Windows\System32\diskpart.exe)";
  EXPECT_EQ(DiskPartPath(system, windows, false, InterpreterStart::Direct), native);
  EXPECT_EQ(DiskPartPath(system, windows, false, InterpreterStart::ThroughLauncher), native);
  EXPECT_EQ(DiskPartPath(system, windows, true, InterpreterStart::ThroughLauncher), native);
  EXPECT_EQ(DiskPartPath(system, windows, true, InterpreterStart::Direct),
            R"(C:\Windows\Sysnative\diskpart.exe)");
  // Never a bare name, which the system would look for in the current folder.
  EXPECT_EQ(DiskPartPath("", windows, false, InterpreterStart::Direct), "");
  EXPECT_EQ(DiskPartPath(system, "", true, InterpreterStart::Direct), "");
}

}  // namespace
}  // namespace hibernest
