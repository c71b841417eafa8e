// What a script run costs Hibernest: processor time while the child only
// waits, and the speed of collecting a large output, each beside a reference
// measured in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/Controls.h"
#include "exec/CommandLine.h"
#include "exec/DispatchQueue.h"
#include "exec/ExecuteProgram.h"
#include "platform/linux/LinuxChildProcesses.h"

namespace hibernest {
namespace {

namespace fs = std::filesystem;

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One run of the command through the runner, with this thread as the
// user-interface thread; the collected text.
std::string RunCollecting(const std::string& commandLine,
                          const std::shared_ptr<ChildProcesses>& children) {
  auto loop = std::make_shared<DispatchQueue>();
  TRichEdit control;
  std::uint32_t exitCode = 0;
  bool ended = false;
  auto runner = TExecuteProgram::Create(true, &control, &exitCode, children, loop);
  runner->OnTerminate = [&](TExecuteProgram&) { ended = true; };
  runner->SetCommand(commandLine, 0);
  runner->Start();
  runner.reset();
  while (!ended) {
    loop->WaitForWork(std::chrono::seconds(10));
    loop->RunPending();
  }
  return control.Text();
}

// Starts `sh -c command` with standard output into `output` (or inherited).
pid_t Spawn(const std::string& command, int output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  std::string sh = "sh", c = "-c", text = command;
  char* argv[] = {sh.data(), c.data(), text.data(), nullptr};
  pid_t pid = 0;
  posix_spawnp(&pid, "sh", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// --- Processor time while the child sleeps 3 s ------------------------------

void RunnerWhileChildSleeps(benchmark::State& state) {
  auto children = std::make_shared<LinuxChildProcesses>();
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const double cpuStart = ProcessCpuSeconds(), wallStart = WallSeconds();
    RunCollecting("sleep 3", children);
    cpu += ProcessCpuSeconds() - cpuStart;
    wall += WallSeconds() - wallStart;
  }
  state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / wall;
}
BENCHMARK(RunnerWhileChildSleeps)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The loop as it was once described: peek at the pipe, read what is there,
// ask for the exit status, and go round again at once.
void DescribedPollingLoopWhileChildSleeps(benchmark::State& state) {
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const double cpuStart = ProcessCpuSeconds(), wallStart = WallSeconds();
    int pipe[2];
    ::pipe2(pipe, O_CLOEXEC);
    const pid_t pid = Spawn("sleep 3", pipe[1]);
    ::close(pipe[1]);
    char buffer[2048];
    for (;;) {
      int available = 0;
      if (::ioctl(pipe[0], FIONREAD, &available) == 0 && available > 0) {
        benchmark::DoNotOptimize(::read(pipe[0], buffer, 2047));
      }
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) break;
    }
    ::close(pipe[0]);
    cpu += ProcessCpuSeconds() - cpuStart;
    wall += WallSeconds() - wallStart;
  }
  state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / wall;
}
BENCHMARK(DescribedPollingLoopWhileChildSleeps)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// --- Collecting 10 MB of output ---------------------------------------------

constexpr std::size_t kOutputBytes = 10 * 1024 * 1024;

const fs::path& OutputFile() {
  // Never destroyed, so the removal at exit can still name it.
  static const fs::path& file = *new fs::path([] {
    fs::path path = fs::temp_directory_path() / ("hibernest-bench-" + std::to_string(::getpid()));
    std::ofstream out(path, std::ios::binary);
    std::string line;
    for (std::size_t written = 0; written < kOutputBytes; written += line.size()) {
      line = "Partition " + std::to_string(written) + " is being looked at.\n";
      if (written + line.size() > kOutputBytes) line.resize(kOutputBytes - written);
      out << line;
    }
    return path;
  }());
  static const bool removedAtExit = std::atexit([] { fs::remove(OutputFile()); }) == 0;
  benchmark::DoNotOptimize(removedAtExit);
  return file;
}

void RunnerCollects10MB(benchmark::State& state) {
  auto children = std::make_shared<LinuxChildProcesses>();
  // Through sh like the references, so every side pays the same start.
  const std::string command = "sh -c " + QuoteArgument("cat '" + OutputFile().string() + "'");
  for (auto _ : state) {
    const std::string text = RunCollecting(command, children);
    if (text.size() != kOutputBytes) state.SkipWithError("output lost");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kOutputBytes));
}
BENCHMARK(RunnerCollects10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// References: the shell's cat writing the same file to /dev/null, straight
// and through a pipe into a second cat.
void CatIntoDevNull(benchmark::State& state) {
  const std::string command = state.range(0) == 0
                                  ? "cat '" + OutputFile().string() + "' > /dev/null"
                                  : "cat '" + OutputFile().string() + "' | cat > /dev/null";
  for (auto _ : state) {
    int status = 0;
    ::waitpid(Spawn(command, -1), &status, 0);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kOutputBytes));
  state.SetLabel(state.range(0) == 0 ? "cat file > /dev/null" : "cat file | cat > /dev/null");
}
BENCHMARK(CatIntoDevNull)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace hibernest

BENCHMARK_MAIN();
