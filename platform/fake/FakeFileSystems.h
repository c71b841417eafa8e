#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/FileSystems.h"

namespace hibernest {

// File systems in memory, found by the disk path and byte offset of their
// partition. A resize changes the size a later probe sees; every request is
// recorded as "use 1", "probe 1", "check 1", "minimum 1", "resize 1 67108864" (with " online" for a
// mounted one), "grow back 1", "settled 1".
class FakeFileSystems final : public FileSystems {
 public:
  struct Volume {
    FileSystemKind Kind = FileSystemKind::Ext;
    std::string Name = "ext4";
    std::uint64_t Bytes = 0;         // how far it reaches
    std::uint64_t MinimumBytes = 0;  // how far it can shrink
    bool Clean = true;               // false: the check fails
    std::string InUse;               // set: why it is in use
    std::string MountedOn;           // set: mounted there, and held by nothing else
    int ResizeFailsAt = 0;           // its n-th resize (from 1) fails; 0: none fails
    int Resizes = 0;                 // how many resizes it has had
    bool FailsHalfway = false;       // a failing resize still leaves the new size
    std::uint64_t Overshoot = 0;     // a resize leaves it this many bytes larger than asked
    std::string SettledNote;         // what Settled has to tell
  };

  std::map<std::pair<std::string, std::uint64_t>, Volume> Volumes;
  std::vector<std::string> Calls;

  Volume& Add(const std::string& diskPath, std::uint64_t offset, Volume volume);

  FileSystemUse Use(const PartitionPlace& place) override;
  FileSystemProbe Probe(const PartitionPlace& place) override;
  FileSystemResult Check(const PartitionPlace& place, FileSystemKind kind) override;
  FileSystemMinimum Minimum(const PartitionPlace& place, FileSystemKind kind) override;
  FileSystemResult Resize(const PartitionPlace& place, FileSystemKind kind,
                          std::uint64_t bytes) override;
  FileSystemResult GrowBack(const PartitionPlace& place, FileSystemKind kind,
                            std::uint64_t bytes) override;
  std::string Settled(const PartitionPlace& place, FileSystemKind kind) override;

 private:
  Volume* Find(const PartitionPlace& place);
};

}  // namespace hibernest
