// Creating one partition with hibernest-diskpart beside the same change made by
// `sfdisk --append --no-tell-kernel` and `sgdisk -n`, each run as a process on
// the same sparse image, put back to its first state before every run:
//   GPT: 256 MB with 127 of its 128 entries used; the new one takes the last.
//   MBR: 256 MB with 3 primary partitions and an extended one holding 50
//        logical partitions; the new one is logical (sgdisk handles only GPT).
// hibernest-diskpart also saves the table before it writes, as it always does,
// and flushes that backup before it changes the disk; "sfdisk_backup" is
// sfdisk with its own backup of the table's sectors (not flushed).
//
//   build/test/bench/diskpart_bench
//
// Target: hibernest-diskpart no slower than either tool: every ratio_to_* counter
// (its total time over the other tool's, run by turns in the same iterations) <= 1.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The images and scripts, made once in a scratch folder that goes with the process.
class Setup {
 public:
  static Setup& Get() {
    static Setup setup;
    return setup;
  }
  const std::string& Folder() const { return Folder_; }
  const std::string& Error() const { return Error_; }

  ~Setup() {
    if (!Folder_.empty()) std::system(("rm -rf '" + Folder_ + "'").c_str());
  }

 private:
  Setup() {
    // HIBERNEST_BENCH_DIR puts the images elsewhere, e.g. on a tmpfs to leave out the disk's
    // flushes.
    const char* base = std::getenv("HIBERNEST_BENCH_DIR");
    std::string pattern =
        std::string(base != nullptr ? base : "/tmp") + "/hibernest-diskpart-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      Error_ = "no scratch folder";
      return;
    }
    Folder_ = pattern;
    std::string gpt = "label: gpt\n";
    for (int i = 0; i < 127; ++i) gpt += "size=1M\n";
    std::string mbr = "label: dos\nsize=8M\nsize=8M\nsize=8M\ntype=5\n";
    for (int i = 0; i < 50; ++i) mbr += "size=2M\n";
    Write("gpt.sfdisk", gpt);
    Write("mbr.sfdisk", mbr);
    // The new partitions: 1 MB after what is used; on MBR inside the extended one.
    Write("gpt.append", "size=1M\n");
    Write("mbr.append", "start=200M, size=1M\n");
    Write("create.txt", "select disk 0\ncreate partition primary size=1\nexit\n");
    Write("create-logical.txt", "select disk 0\ncreate partition logical size=1\nexit\n");
    for (const char* kind : {"gpt", "mbr"}) {
      const std::string image = Folder_ + "/" + kind + ".template";
      if (std::system(("truncate -s 256M '" + image + "' && sfdisk -q '" + image + "' < '" +
                       Folder_ + "/" + kind + ".sfdisk' > /dev/null 2>&1")
                          .c_str()) != 0) {
        Error_ = std::string("sfdisk could not lay out the ") + kind + " image";
      }
    }
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(Folder_ + "/" + name) << text;
  }

  std::string Folder_;
  std::string Error_;
};

// Puts the image of `kind` back to its first state, with nothing left to flush.
bool Fresh(const std::string& kind) {
  const std::string folder = Setup::Get().Folder();
  const std::string image = folder + "/" + kind + ".img";
  return std::system(("cp --sparse=always '" + folder + "/" + kind + ".template' '" + image +
                      "' && rm -rf '" + folder + "/backups' && sync -f '" + image + "'")
                         .c_str()) == 0;
}

double Seconds(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string DiskPart(const std::string& script, const std::string& kind) {
  const std::string folder = Setup::Get().Folder();
  return "HIBERNEST_BACKUP_DIR='" + folder + "/backups' '" HIBERNEST_DISKPART "' /S '" + folder +
         "/" + script + "' --disk '" + folder + "/" + kind + ".img' > /dev/null";
}

std::string SfdiskAppend(const std::string& kind) {
  const std::string folder = Setup::Get().Folder();
  return "sfdisk --append --no-tell-kernel -q '" + folder + "/" + kind + ".img' < '" + folder +
         "/" + kind + ".append' > /dev/null 2>&1";
}

// The same with sfdisk's own backup of the table's sectors (files it does not flush).
std::string SfdiskAppendWithBackup(const std::string& kind) {
  const std::string folder = Setup::Get().Folder();
  return "mkdir -p '" + folder + "/backups' && sfdisk --append --no-tell-kernel -q --backup " +
         "--backup-file '" + folder + "/backups/sfdisk' '" + folder + "/" + kind + ".img' < '" +
         folder + "/" + kind + ".append' > /dev/null 2>&1";
}

std::string SgdiskNew() {
  return "sgdisk -n 0:0:+1M '" + Setup::Get().Folder() + "/gpt.img' > /dev/null 2>&1";
}

// Each iteration runs every command once, each on a fresh image, in turn, so
// that the disk's changing mood falls on all of them alike. The time of the
// first command is the benchmark's; counters give each command's mean in ms
// and the first one's time over each other's.
void SideBySide(benchmark::State& state, const std::string& kind,
                const std::vector<std::pair<std::string, std::string>>& commands) {
  if (!Setup::Get().Error().empty()) {
    state.SkipWithError(Setup::Get().Error().c_str());
    return;
  }
  std::vector<double> totals(commands.size(), 0.0);
  for (auto _ : state) {
    for (std::size_t i = 0; i < commands.size(); ++i) {
      if (!Fresh(kind)) {
        state.SkipWithError("cannot copy the image");
        return;
      }
      const double seconds = Seconds(commands[i].second);
      if (seconds < 0) {
        state.SkipWithError(("failed: " + commands[i].second).c_str());
        return;
      }
      totals[i] += seconds;
      if (i == 0) state.SetIterationTime(seconds);
    }
  }
  const auto runs = static_cast<double>(state.iterations());
  for (std::size_t i = 0; i < commands.size(); ++i) {
    state.counters[commands[i].first + "_ms"] = 1000 * totals[i] / runs;
    if (i != 0) state.counters["ratio_to_" + commands[i].first] = totals[0] / totals[i];
  }
}

void BM_GptCreate(benchmark::State& state) {
  SideBySide(state, "gpt",
             {{"diskpart", DiskPart("create.txt", "gpt")},
              {"sfdisk", SfdiskAppend("gpt")},
              {"sfdisk_backup", SfdiskAppendWithBackup("gpt")}});
}
void BM_GptCreateBesideSgdisk(benchmark::State& state) {
  SideBySide(state, "gpt", {{"diskpart", DiskPart("create.txt", "gpt")}, {"sgdisk", SgdiskNew()}});
}
void BM_MbrCreateLogical(benchmark::State& state) {
  SideBySide(state, "mbr",
             {{"diskpart", DiskPart("create-logical.txt", "mbr")},
              {"sfdisk", SfdiskAppend("mbr")},
              {"sfdisk_backup", SfdiskAppendWithBackup("mbr")}});
}

BENCHMARK(BM_GptCreate)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
BENCHMARK(BM_GptCreateBesideSgdisk)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_MbrCreateLogical)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

}  // namespace

BENCHMARK_MAIN();
