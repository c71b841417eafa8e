// LinuxFileSystems' markers of resizes in progress: written before a resize tool writes,
// found by the next run of a volume that a cut left (its mark, or its errors, are then of this
// program's own making), and removed once the partition table matches the file system.
#include "platform/linux/BackupFolder.h"
#include "platform/linux/LinuxFileSystems.h"
#include "platform/linux/Superblocks.h"

namespace hibernest {

bool LinuxFileSystems::OwnMarker(FileSystemKind kind, const std::string& identity,
                                 const std::string& volume, const std::string& meaning) {
  const std::optional<std::string> marker = Markers_.Find(kind, identity);
  if (!marker) return false;
  // Found before this run wrote one: left by a resize that was cut off.
  if (!Resized_.contains(identity) && CutOff_.emplace(identity, *marker).second) {
    Say(volume + " has the marker of a resize of Hibernest's own that was cut off (" +
        ResizeMarkers::Summary(*marker) + "): " + meaning);
  }
  return true;
}

bool LinuxFileSystems::OwnMark(const std::string& device) {
  const auto extent = SuperblockOf(device, FileSystemKind::Ntfs);
  return extent && OwnMarker(FileSystemKind::Ntfs, extent->Identity,
                             "ntfsresize: the NTFS volume on " + device,
                             "its mark for a check is that resize's, and is passed");
}

std::string LinuxFileSystems::WriteMarker(FileSystemKind kind, const PartitionPlace& place,
                                          const std::string& device, std::uint64_t bytes) {
  const auto volume = SuperblockOf(device, kind);
  if (!volume) return "the superblock of " + device + " cannot be read";
  const bool ntfs = kind == FileSystemKind::Ntfs;
  const std::string marker =
      std::string(ntfs ? "# hibernest-diskpart is resizing this NTFS volume; removed once the "
                         "partition table\n# matches it. While it is here, the volume's mark for "
                         "a check is the resize's own.\nserial "
                       : "# hibernest-diskpart is resizing this ext file system; removed once the "
                         "partition table\n# matches it. While it is here, e2fsck -p mends what "
                         "a cut of the resize left.\nuuid ") +
      volume->Identity + "\ndisk " + place.DiskPath + "\npartition " +
      std::to_string(place.PartNum) + "\ndevice " + device + "\nfrom " +
      std::to_string(volume->Bytes) + "\nto " + std::to_string(bytes) + "\nbegun " + UtcStamp() +
      "\n";
  if (std::string failed = Markers_.Write(kind, volume->Identity, marker); !failed.empty()) {
    return failed;
  }
  Resized_.insert(volume->Identity);
  return {};
}

std::vector<std::string> LinuxFileSystems::NtfsInfo(const std::string& device) {
  std::vector<std::string> arguments = {"--info", "--no-progress-bar", device};
  if (OwnMark(device)) arguments.insert(arguments.begin(), "--force");
  return arguments;
}

std::string LinuxFileSystems::Settled(const PartitionPlace& place, FileSystemKind kind) {
  if (kind != FileSystemKind::Ntfs && kind != FileSystemKind::Ext) return {};
  const auto volume = SuperblockIn(place, kind);
  if (!volume) return {};
  const std::string& identity = volume->Identity;
  const auto cut = CutOff_.find(identity);
  // A marker this run neither wrote nor acted on stays (an ext4 grown online with one
  // left from before keeps it, for the next offline check to mend what the cut left).
  if (cut == CutOff_.end() && !Resized_.contains(identity)) return {};
  const std::string removed = Markers_.Remove(kind, identity);
  // An ext file system is left with nothing to tell: e2fsck -p said what it mended as it ran.
  std::string note;
  if (kind == FileSystemKind::Ntfs) {
    note = cut != CutOff_.end()
               ? "it was marked for a check by its resize begun " +
                     ResizeMarkers::Field(cut->second, "begun") +
                     ", which was cut off; that mark was passed, and it stays marked: Windows "
                     "checks it at its next start"
               : "ntfsresize left it marked for a check, which Windows makes at its next start";
  }
  if (!removed.empty()) {
    note += std::string(note.empty() ? "" : "; ") + "the marker of its resize stays: " + removed;
  }
  return note;
}

}  // namespace hibernest
