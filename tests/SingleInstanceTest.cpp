// Only one Hibernest runs at a time, and /UNINSTALL only signals it. Proved
// with real processes of the built program sharing a private runtime folder,
// each given an empty image file for its one drive: the machine's own disks
// are never looked at, and nothing can ask the machine to restart.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/LinuxInstanceRegistry.h"

extern char** environ;

namespace hibernest {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/hibernest-instance-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder = pattern;
    ::chmod(folder.c_str(), 0700);
    image = folder + "/disk.img";
    std::ofstream(image).close();
    std::filesystem::resize_file(image, 64 * 1024 * 1024);
  }
  void TearDown() override {
    for (pid_t pid : started) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    std::filesystem::remove_all(folder);
  }

  pid_t Start(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{HIBERNEST_PROGRAM, "--disk", image};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::string runtime = "XDG_RUNTIME_DIR=" + folder;
    // No display here: the window is drawn into memory.
    std::string display = "QT_QPA_PLATFORM=offscreen";
    std::vector<char*> envp{runtime.data(), display.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
    started.push_back(pid);
    return pid;
  }

  // The exit code, or nothing when the process still runs after `limit`.
  std::optional<int> WaitFor(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    do {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(started, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    } while (Clock::now() < end);
    return std::nullopt;
  }

  bool HeldWithin(std::chrono::milliseconds limit) {
    LinuxInstanceRegistry registry(folder);
    const auto end = Clock::now() + limit;
    while (!registry.IsHeld("hibernest")) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  pid_t StartFirstInstance() {
    const pid_t first = Start({});
    EXPECT_TRUE(HeldWithin(5s));
    return first;
  }

  std::string folder;
  std::string image;  // the one drive of every start: an empty sparse file
  std::vector<pid_t> started;
};

TEST_F(SingleInstanceTest, FirstStartRunsUntilStoppedAndEndsWithZero) {
  const pid_t first = StartFirstInstance();
  EXPECT_FALSE(WaitFor(first, 300ms).has_value());
  ::kill(first, SIGTERM);
  EXPECT_EQ(WaitFor(first, 5s), 0);
  EXPECT_FALSE(LinuxInstanceRegistry(folder).IsHeld("hibernest"));
}

TEST_F(SingleInstanceTest, UninstallWithoutInstanceEndsAtOnceAndLeavesNoLock) {
  EXPECT_EQ(WaitFor(Start({"/UNINSTALL"}), 3s), 0);
  EXPECT_FALSE(std::filesystem::exists(folder + "/hibernest.lock"));
  StartFirstInstance();
}

TEST_F(SingleInstanceTest, SecondStartEndsAtOnceAndLeavesTheFirstRunning) {
  const pid_t first = StartFirstInstance();
  EXPECT_EQ(WaitFor(Start({}), 3s), 0);
  EXPECT_FALSE(WaitFor(first, 100ms).has_value());
}

TEST_F(SingleInstanceTest, UninstallSignalsTheRunningInstanceAndWaitsFiveSeconds) {
  const pid_t first = StartFirstInstance();
  const auto begin = Clock::now();
  EXPECT_EQ(WaitFor(Start({"/uninstall"}), 10s), 0);
  EXPECT_GE(Clock::now() - begin, 4900ms);
  EXPECT_FALSE(WaitFor(first, 100ms).has_value());  // the signal changes nothing
}

}  // namespace
}  // namespace hibernest
