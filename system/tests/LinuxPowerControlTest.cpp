// Restarts go to systemd-logind through busctl; with image-file drives nothing reaches the host.
// Proved with recording power tools first on PATH, a counting bus socket, and no real restart.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "diag/DebugConsole.h"
#include "platform/linux/LinuxPowerControl.h"
#include "system/PowerMan.h"

namespace hibernest {
namespace {

// Runs the Linux power control in a scratch folder where recording scripts stand in for the power
// tools and a Unix socket stands in for the system bus. A test writes the answer, exit status or
// delay the scripts should give, calls the control, then reads back the recorded command lines.
// The folder leads PATH and the bus address points at the socket, so a tool looked up by name or a
// direct bus connection also ends up here. The environment is process-wide, so the old values are
// kept and put back after each test, before the folder is deleted.
class LinuxPowerControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/hibernest-power-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
    // array and not a pointer to a literal.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder = pattern;
    // Every tool that could restart or reach the bus records its call instead.
    for (const char* tool : {"busctl", "systemctl", "shutdown", "reboot", "loginctl", "dbus-send",
                             "gdbus", "halt", "poweroff", "init", "telinit"}) {
      // Each script first appends its name and arguments to the calls file, each argument in its
      // own brackets, so an argument split in two would show. It records before it sleeps, so even
      // a tool stopped during the delay leaves its line. Without a status file it exits with 0.
      const std::string path = folder + "/" + tool;
      std::ofstream(path) << "#!/bin/sh\n"
                          << "{ printf '%s' \"$(basename \"$0\")\"; for a in \"$@\"; do printf "
                             "' [%s]' \"$a\"; done; echo; } >> "
                          << folder << "/calls\n"
                          << "[ -f " << folder << "/delay ] && sleep $(cat " << folder
                          << "/delay)\n"
                          << "[ -f " << folder << "/answer ] && cat " << folder << "/answer\n"
                          << "exit $(cat " << folder << "/status 2>/dev/null || echo 0)\n";
      ::chmod(path.c_str(), 0755);
    }
    // The system bus is a socket of this test: it counts every connection and
    // drops it at once, so a client that dials it fails fast.
    bus = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zero-filled, so the copy below, which stops one byte short of the field, leaves a terminated
    // path.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string busPath = folder + "/bus";
    std::strncpy(address.sun_path, busPath.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(bus, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // The socket must be listening before the thread starts: accept on a socket that is not
    // listening fails at once and would end the loop.
    ASSERT_EQ(::listen(bus, 8), 0);
    busThread = std::thread([this] {
      for (int connection; (connection = ::accept(bus, nullptr, nullptr)) >= 0;) {
        // Counted before the close, so a client that has seen its connection dropped is already in
        // the count.
        ++busConnections;
        ::close(connection);
      }
    });

    for (const char* name : {"PATH", "DBUS_SYSTEM_BUS_ADDRESS"}) {
      const char* value = std::getenv(name);
      // An unset variable is kept as nullopt, apart from one set to empty text, so that TearDown
      // can unset it again. The value is copied because the setenv calls below may invalidate the
      // pointer from getenv.
      saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("PATH", (folder + ":/usr/bin:/bin").c_str(), 1);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + busPath).c_str(), 1);
  }

  void TearDown() override {
    for (const auto& [name, value] : saved) {
      value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }
    TPowerMan::ReleaseInstance();
    TDebugConsole::ReleaseInstance();
    ::shutdown(bus, SHUT_RDWR);  // ends the accepting thread
    // The thread does not exist if an assertion ended SetUp early, since TearDown runs even then,
    // and joining it would throw.
    if (busThread.joinable()) busThread.join();
    ::close(bus);
    std::filesystem::remove_all(folder);
  }

  // Sets what every script prints and its exit status until the next call. Both files are
  // replaced, not appended to, and are closed at the end of their statements, so a script started
  // afterwards reads them complete.
  void Answer(const std::string& text, int status) {
    std::ofstream(folder + "/answer") << text << "\n";
    std::ofstream(folder + "/status") << status << "\n";
  }

  // Returns one entry per tool run, in order. A missing calls file gives an empty list, which is
  // how tests show that no tool was run.
  std::vector<std::string> Calls() const {
    std::ifstream file(folder + "/calls");
    std::vector<std::string> calls;
    for (std::string line; std::getline(file, line);) calls.push_back(line);
    return calls;
  }

  bool BusWasDialled() const { return busConnections > 0; }

  std::string Busctl() const { return folder + "/busctl"; }

  // Builds the line the busctl script records for one logind method. The arguments bring their own
  // leading space and brackets: "Reboot" with " [b] [false]" ends in
  // "[org.freedesktop.login1.Manager] [Reboot] [b] [false]".
  static std::string LogindCall(const std::string& method, const std::string& arguments = "") {
    return "busctl [--system] [--] [call] [org.freedesktop.login1] [/org/freedesktop/login1] "
           "[org.freedesktop.login1.Manager] [" +
           method + "]" + arguments;
  }

  std::string folder;
  int bus = -1;
  std::thread busThread;
  // Atomic because the accepting thread increments it while the test thread reads it.
  std::atomic<int> busConnections = 0;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(LinuxPowerControlTest, WithImageFilesNoRestartRequestLeavesTheProcess) {
  // The system's own busctl, as the program uses it, and the recording one.
  for (const std::string& tool : {std::string(), Busctl()}) {
    // The shared object keeps the power control it was created with, so it must go before the
    // second pass can try the other tool.
    TPowerMan::ReleaseInstance();
    LinuxPowerControl power(LinuxPowerControl::Drives::ImageFiles, tool);
    TPowerMan& man = TPowerMan::GetInstance(power);
    EXPECT_FALSE(man.PrivilegeEnabled);
    EXPECT_FALSE(man.Restart());
    EXPECT_FALSE(man.Restart("going down", 5));
  }
  EXPECT_TRUE(Calls().empty());
  EXPECT_FALSE(BusWasDialled());
  const auto& log = TDebugConsole::GetInstance(false).PendingLines();
  ASSERT_GE(log.size(), 3u);
  // A refused restart logs three lines: the request, the state of the right and the refusal. Index
  // 2 is therefore the refusal of the first restart of the first pass.
  EXPECT_EQ(log[0], "Restart requested");
  EXPECT_EQ(log[2], "Restart refused: the drives are image files: the host is not asked");
}

TEST_F(LinuxPowerControlTest, HostDrivesAskLogindForTheRightAndTheRestart) {
  struct Case {
    const char* answer;
    int status;
    bool granted;
    const char* detail;
    const char* interactive;
  };
  // The "challenge" answer means logind would ask for authentication first. It counts as granted,
  // and the restart that follows must then pass true as its interactive argument, while the other
  // rows pass false.
  const Case cases[] = {
      {"s \"yes\"", 0, true, "CanReboot: yes", "false"},
      {"s \"challenge\"", 0, true, "CanReboot: challenge", "true"},
      {"s \"no\"", 0, false, "CanReboot: no", "false"},
      {"Failed to connect to bus: No such file or directory", 1, false, "Failed to connect",
       "false"},
  };
  for (const Case& c : cases) {
    // Starts each row with an empty record, so the comparison below sees exactly the two calls of
    // this row.
    std::filesystem::remove(folder + "/calls");
    Answer(c.answer, c.status);
    LinuxPowerControl power(LinuxPowerControl::Drives::Host, Busctl());
    const PowerAnswer right = power.AcquireRebootRight();
    EXPECT_EQ(right.Granted, c.granted) << c.answer;
    EXPECT_NE(right.Detail.find(c.detail), std::string::npos) << right.Detail;

    Answer("", c.status);
    const PowerAnswer restart = power.RequestReboot("", 0);
    // The restart is judged by the exit status alone, not by the earlier answer: after "no" with
    // status 0 the right is refused, yet the restart request still goes out and counts as granted.
    EXPECT_EQ(restart.Granted, c.status == 0) << c.answer;
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           LogindCall("CanReboot"),
                           LogindCall("Reboot", std::string(" [b] [") + c.interactive + "]")}))
        << c.answer;
  }
  EXPECT_FALSE(BusWasDialled());
}

TEST_F(LinuxPowerControlTest, MessageAndDelayGoToLogindAsPlainArguments) {
  Answer("", 0);
  LinuxPowerControl power(LinuxPowerControl::Drives::Host, Busctl());
  const auto before = std::chrono::system_clock::now();
  // The message looks like an option and contains a shell separator. It must arrive as one
  // argument, which fails if a shell runs the command or busctl options are still being parsed.
  EXPECT_TRUE(power.RequestReboot("--help; reboot -f", 30).Granted);

  const auto calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], LogindCall("SetWallMessage", " [sb] [--help; reboot -f] [true]"));
  const std::string prefix = LogindCall("ScheduleShutdown", " [st] [reboot] [");
  ASSERT_EQ(calls[1].rfind(prefix, 0), 0u) << calls[1];
  // The digits run up to the closing bracket, where stoll stops.
  const long long usec = std::stoll(calls[1].substr(prefix.size()));
  // ScheduleShutdown takes an absolute wall-clock time in microseconds, not a delay. The clock was
  // read before the request, so 30 seconds after that reading is the earliest valid value; the ten
  // seconds on top allow for a slow machine.
  const long long expected = std::chrono::duration_cast<std::chrono::microseconds>(
                                 (before + std::chrono::seconds(30)).time_since_epoch())
                                 .count();
  EXPECT_GE(usec, expected);
  EXPECT_LT(usec, expected + 10'000'000);
}

TEST_F(LinuxPowerControlTest, AToolThatDoesNotAnswerIsStoppedAndCountsAsRefused) {
  // The prepared answer would grant the right, so a refusal can only come from the time limit.
  Answer("s \"yes\"", 0);
  std::ofstream(folder + "/delay") << "30\n";
  LinuxPowerControl power(LinuxPowerControl::Drives::Host, Busctl(),
                          std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  const PowerAnswer right = power.AcquireRebootRight();
  // Ten seconds lies between the 300 ms limit and the 30 second sleep, so passing shows that the
  // call did not wait for the script to finish.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_FALSE(right.Granted);
  EXPECT_NE(right.Detail.find("no answer from systemd-logind within 300 ms"), std::string::npos)
      << right.Detail;
}

TEST_F(LinuxPowerControlTest, AMissingToolRefusesWithoutRestarting) {
  LinuxPowerControl power(LinuxPowerControl::Drives::Host, folder + "/no-such-busctl");
  const PowerAnswer right = power.AcquireRebootRight();
  EXPECT_FALSE(right.Granted);
  EXPECT_NE(right.Detail.find("No such file"), std::string::npos) << right.Detail;
  EXPECT_FALSE(power.RequestReboot("", 0).Granted);
  // No recorded call means that the control did not fall back to another tool on PATH, such as the
  // recording busctl or systemctl.
  EXPECT_TRUE(Calls().empty());
}

}  // namespace
}  // namespace hibernest
