// Time from process start to the first painted frame, and peak memory, of
// Hibernest over 8 disk image files, beside a bare Qt window of the same size
// and beside that window showing one line of text. All three are started the
// same way in the same run (posix_spawn, the offscreen display, a private
// runtime folder) and report their first frame on a pipe.
//
//   build-*/bench/window_bench
//
// Target: Hibernest's time at most 1.5 times the bare window's ("ratio").
// "one_line_ratio" is the one-line window's time over the bare window's: the
// share of that margin that drawing any text at all takes on this machine.
// The "_faults" counters count the pages each program touched for the first
// time; on virtual machines each one costs several microseconds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The 8 images (4 MBR, 4 GPT, a few partitions each) and a private runtime
// folder, made once in a scratch folder that goes with the process.
class Scratch {
 public:
  static Scratch& Get() {
    static Scratch scratch;
    return scratch;
  }
  std::vector<std::string> DiskArguments;
  std::string RuntimeDir;
  std::string Error;

  ~Scratch() {
    if (!Folder_.empty()) std::system(("rm -rf '" + Folder_ + "'").c_str());
  }

 private:
  Scratch() {
    char pattern[] = "/tmp/hibernest-window-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
      Error = "no scratch folder";
      return;
    }
    Folder_ = pattern;
    RuntimeDir = Folder_ + "/runtime";
    ::mkdir(RuntimeDir.c_str(), 0700);
    const std::string mbr = "label: dos\nsize=100G, type=7\nsize=20G, type=83\ntype=83\n";
    const std::string gpt = "label: gpt\nsize=512M, type=U\nsize=200G\nsize=16G, type=S\ntype=L\n";
    for (int i = 0; i < 8; ++i) {
      const std::string path = Folder_ + "/disk" + std::to_string(i) + ".img";
      std::ofstream(path + ".sfdisk") << (i < 4 ? mbr : gpt);
      const std::string command = "truncate -s 500G '" + path + "' && sfdisk -q '" + path +
                                  "' < '" + path + ".sfdisk' > /dev/null 2>&1";
      if (std::system(command.c_str()) != 0) {
        Error = "sfdisk could not write " + path;
        return;
      }
      DiskArguments.push_back("--disk");
      DiskArguments.push_back(path);
    }
  }

  std::string Folder_;
};

struct Launch {
  double Ms = 0;    // spawn to the first frame's byte
  long PeakKb = 0;  // the child's peak resident memory
  long Faults = 0;  // pages it touched for the first time (minor page faults)
  bool Ok = false;
};

Launch Run(const std::vector<std::string>& arguments) {
  Launch launch;
  int frame[2];
  if (::pipe2(frame, O_CLOEXEC) != 0) return launch;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, frame[1], 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  std::vector<std::string> words = arguments;
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> settings = {"QT_QPA_PLATFORM=offscreen",
                                       "XDG_RUNTIME_DIR=" + Scratch::Get().RuntimeDir,
                                       "HIBERNEST_FIRST_FRAME_FD=3"};
  for (const char* name : {"HOME", "PATH", "LANG"}) {
    if (const char* value = std::getenv(name)) settings.push_back(std::string(name) + "=" + value);
  }
  std::vector<char*> envp;
  for (auto& setting : settings) envp.push_back(setting.data());
  envp.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(frame[1]);
  if (spawned != 0) {
    ::close(frame[0]);
    return launch;
  }
  pollfd ready{frame[0], POLLIN, 0};
  char byte = 0;
  if (::poll(&ready, 1, 30000) == 1 && ::read(frame[0], &byte, 1) == 1) {
    launch.Ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    launch.Ok = true;
  }
  ::close(frame[0]);
  if (!launch.Ok) ::kill(pid, SIGKILL);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  launch.PeakKb = usage.ru_maxrss;
  launch.Faults = usage.ru_minflt;
  launch.Ok = launch.Ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return launch;
}

void BM_FirstFrame(benchmark::State& state) {
  Scratch& scratch = Scratch::Get();
  if (!scratch.Error.empty()) {
    state.SkipWithError(scratch.Error.c_str());
    return;
  }
  std::vector<std::string> hibernest = {HIBERNEST_PROGRAM};
  hibernest.insert(hibernest.end(), scratch.DiskArguments.begin(), scratch.DiskArguments.end());
  double bareMs = 0, lineMs = 0, fullMs = 0;
  long barePeak = 0, fullPeak = 0;
  double bareFaults = 0, lineFaults = 0, fullFaults = 0;
  for (auto _ : state) {
    const Launch bare = Run({BARE_WINDOW_PROGRAM});
    const Launch line = Run({BARE_WINDOW_PROGRAM, "--one-line"});
    const Launch full = Run(hibernest);
    if (!bare.Ok || !line.Ok || !full.Ok) {
      state.SkipWithError(!full.Ok ? "hibernest did not show its window"
                                   : "the bare window did not show");
      return;
    }
    state.SetIterationTime(full.Ms / 1000);
    bareMs += bare.Ms;
    lineMs += line.Ms;
    fullMs += full.Ms;
    bareFaults += static_cast<double>(bare.Faults);
    lineFaults += static_cast<double>(line.Faults);
    fullFaults += static_cast<double>(full.Faults);
    barePeak = std::max(barePeak, bare.PeakKb);
    fullPeak = std::max(fullPeak, full.PeakKb);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["bare_ms"] = bareMs / runs;
  state.counters["hibernest_ms"] = fullMs / runs;
  state.counters["ratio"] = fullMs / bareMs;
  state.counters["one_line_ms"] = lineMs / runs;
  state.counters["one_line_ratio"] = lineMs / bareMs;
  state.counters["bare_faults"] = bareFaults / runs;
  state.counters["one_line_faults"] = lineFaults / runs;
  state.counters["hibernest_faults"] = fullFaults / runs;
  state.counters["bare_peak_MB"] = static_cast<double>(barePeak) / 1024;
  state.counters["hibernest_peak_MB"] = static_cast<double>(fullPeak) / 1024;
}
BENCHMARK(BM_FirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
BENCHMARK_MAIN();
