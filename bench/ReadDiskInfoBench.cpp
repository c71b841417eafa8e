// What reading a disk through TDisk costs next to libfdisk alone and to
// `sfdisk --json`, on 8 sparse images: 4 MBR disks with 24 partitions (3
// primary, 21 logical) and 4 GPT disks with 128. Each benchmark reads all 8;
// "per_disk" is the wall-clock time of one disk (sfdisk's runs in a child process).
//
//   build/test/bench/disk_bench --benchmark_repetitions=8 --benchmark_report_aggregates_only
//
// Target: TDisk::ReadDiskInfo at most 20% over BM_LibfdiskAlone.
#include <benchmark/benchmark.h>
#include <libfdisk/libfdisk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "disk/Disk.h"
#include "platform/linux/LinuxDiskDevices.h"

namespace hibernest {
namespace {

// The 8 images, made once in a scratch folder that goes with the process.
class Images {
 public:
  // The static local is built by the first call, which each benchmark makes before its timing
  // loop, so laying out the images is never part of a measured time.
  static Images& Get() {
    static Images images;
    return images;
  }
  const std::vector<std::string>& Paths() const { return Paths_; }
  const std::string& Error() const { return Error_; }

  // Folder_ is empty only when no folder could be made. It is set before the first image is
  // written, so a set left half made is removed too.
  ~Images() {
    if (!Folder_.empty()) std::system(("rm -rf '" + Folder_ + "'").c_str());
  }

 private:
  // Failures are kept in Error_ instead of thrown; each benchmark checks it first and skips itself
  // with that text.
  Images() {
    char pattern[] = "/tmp/hibernest-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
      Error_ = "no scratch folder";
      return;
    }
    Folder_ = pattern;
    // The three primaries and the extended partition (type 5, no size, so it takes the rest) fill
    // the four MBR slots. The 21 lines added next therefore become logical partitions, numbered 5
    // to 25.
    std::string mbr = "label: dos\nsize=2M, type=83\nsize=2M, type=7\nsize=2M, type=c\ntype=5\n";
    for (int i = 0; i < 21; ++i) mbr += "size=1M, type=83\n";
    std::string gpt = "label: gpt\n";
    for (int i = 0; i < 128; ++i) gpt += "size=1M, name=\"part " + std::to_string(i + 1) + "\"\n";
    for (int i = 0; i < 8; ++i) {
      const bool isMbr = i < 4;
      const std::string path = Folder_ + "/disk" + std::to_string(i) + ".img";
      const std::string scriptPath = path + ".sfdisk";
      // The temporary stream closes at the end of this statement, so the script is completely on
      // disk before sfdisk reads it.
      std::ofstream(scriptPath) << (isMbr ? mbr : gpt);
      // truncate gives the file its length without writing data, which keeps it sparse, and &&
      // lets sfdisk run only if that worked.
      const std::string command = "truncate -s " + std::string(isMbr ? "64M" : "160M") + " '" +
                                  path + "' && sfdisk -q '" + path + "' < '" + scriptPath +
                                  "' > /dev/null 2>&1";
      if (std::system(command.c_str()) != 0) {
        Error_ = "sfdisk could not lay out " + path;
        return;
      }
      Paths_.push_back(path);
    }
  }

  std::string Folder_;
  std::string Error_;
  std::vector<std::string> Paths_;
};

// Call it after the loop, when state.iterations() is final. The rate is disks per second and
// kInvert turns it into seconds per disk: 100 iterations over 8 disks in 0.8 s are 1000 disks per
// second, shown as 1 ms.
void PerDisk(benchmark::State& state, std::size_t disks) {
  state.counters["per_disk"] =
      benchmark::Counter(static_cast<double>(state.iterations() * disks),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_TDiskReadDiskInfo(benchmark::State& state) {
  const Images& images = Images::Get();
  if (!images.Error().empty()) return state.SkipWithError(images.Error().c_str());
  std::vector<ListedDrive> drives;
  for (const std::string& path : images.Paths()) drives.push_back({path, false});
  LinuxDiskDevices devices(drives);
  TDisk& disk = TDisk::GetInstance(devices);
  // One DiskInfo, allocated before the loop, takes every result, so its allocation is not timed.
  auto info = std::make_unique<DiskInfo>();
  for (auto _ : state) {
    for (std::int32_t n = 0; n < static_cast<std::int32_t>(drives.size()); ++n) {
      if (!disk.ReadDiskInfo(*info, n)) return state.SkipWithError("a disk could not be read");
      benchmark::DoNotOptimize(info->PartCount);
    }
  }
  // `devices` ends with this function, so the shared TDisk obtained with it is released first.
  TDisk::ReleaseInstance();
  PerDisk(state, drives.size());
}
BENCHMARK(BM_TDiskReadDiskInfo)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same fields through libfdisk directly: the floor of what TDisk can cost.
void BM_LibfdiskAlone(benchmark::State& state) {
  const Images& images = Images::Get();
  if (!images.Error().empty()) return state.SkipWithError(images.Error().c_str());
  for (auto _ : state) {
    for (const std::string& path : images.Paths()) {
      // A new context for each disk puts opening, probing and closing inside the timed loop, not
      // just walking the partitions.
      fdisk_context* cxt = fdisk_new_context();
      fdisk_enable_listonly(cxt, 1);
      // The last argument opens the image read-only.
      if (fdisk_assign_device(cxt, path.c_str(), 1) != 0) {
        fdisk_unref_context(cxt);
        return state.SkipWithError("libfdisk could not read a disk");
      }
      const bool gpt = fdisk_is_label(cxt, GPT);
      // Starting from null makes fdisk_get_partitions allocate the table, which is then ours to
      // unref.
      fdisk_table* table = nullptr;
      fdisk_get_partitions(cxt, &table);
      fdisk_iter* iter = fdisk_new_iter(FDISK_ITER_FORWARD);
      fdisk_partition* pa = nullptr;
      std::uint64_t sum = 0;
      // The call returns 0 while partitions remain. `pa` is borrowed from the table, so it is not
      // unreferenced here and must not be used after the table goes.
      while (fdisk_table_next_partition(table, iter, &pa) == 0) {
        // Adding the numbers into `sum`, which is handed to DoNotOptimize below, keeps the
        // compiler from dropping the reads.
        sum += fdisk_partition_get_start(pa) + fdisk_partition_get_size(pa) +
               fdisk_partition_get_partno(pa) + fdisk_partition_is_container(pa);
        const fdisk_parttype* type = fdisk_partition_get_type(pa);
        // GPT describes a type by a GUID string and adds a partition UUID, a name and attribute
        // bits; MBR has a numeric type code and a boot flag.
        if (gpt) {
          benchmark::DoNotOptimize(fdisk_parttype_get_string(type));
          benchmark::DoNotOptimize(fdisk_partition_get_uuid(pa));
          benchmark::DoNotOptimize(fdisk_partition_get_name(pa));
          std::uint64_t attributes = 0;
          fdisk_gpt_get_partition_attrs(cxt, fdisk_partition_get_partno(pa), &attributes);
          sum += attributes;
        } else {
          sum += fdisk_parttype_get_code(type) + fdisk_partition_is_bootable(pa);
        }
      }
      benchmark::DoNotOptimize(sum);
      fdisk_free_iter(iter);
      fdisk_unref_table(table);
      // The 1 skips the sync on closing, which a read-only image does not need and which would add
      // to the time.
      fdisk_deassign_device(cxt, 1);
      fdisk_unref_context(cxt);
    }
  }
  PerDisk(state, images.Paths().size());
}
BENCHMARK(BM_LibfdiskAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The command-line tool on the same images, a process per disk.
void BM_SfdiskJson(benchmark::State& state) {
  const Images& images = Images::Get();
  if (!images.Error().empty()) return state.SkipWithError(images.Error().c_str());
  for (auto _ : state) {
    for (const std::string& path : images.Paths()) {
      // Each call starts a shell that runs sfdisk, so process start-up is part of this figure. The
      // JSON is still produced, but discarded.
      if (std::system(("sfdisk --json '" + path + "' > /dev/null").c_str()) != 0) {
        return state.SkipWithError("sfdisk --json failed");
      }
    }
  }
  PerDisk(state, images.Paths().size());
}
// The parent mostly waits here, so its own CPU time would say little; real time also governs how
// many iterations are run.
BENCHMARK(BM_SfdiskJson)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace hibernest

BENCHMARK_MAIN();
