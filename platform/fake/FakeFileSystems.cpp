/*
 * Keeps file systems in memory, keyed by disk path and partition offset, and answers questions and
 * resizes from them. The partition number plays no part in the lookup; it only labels the entries
 * in Calls. Each request is logged before its volume is looked up, so one for a place that holds
 * nothing is recorded too. A resize changes the stored volume, and later probes see the new size.
 */
#include "platform/fake/FakeFileSystems.h"

namespace hibernest {

FakeFileSystems::Volume& FakeFileSystems::Add(const std::string& diskPath, std::uint64_t offset,
                                              Volume volume) {
  return Volumes[{diskPath, offset}] = std::move(volume);
}

FakeFileSystems::Volume* FakeFileSystems::Find(const PartitionPlace& place) {
  const auto found = Volumes.find({place.DiskPath, place.Offset});
  return found == Volumes.end() ? nullptr : &found->second;
}

FileSystemUse FakeFileSystems::Use(const PartitionPlace& place) {
  Calls.push_back("use " + std::to_string(place.PartNum));
  const Volume* volume = Find(place);
  if (volume == nullptr) return {};
  // A mount takes precedence: with both MountedOn and InUse set, only the mount is reported.
  if (!volume->MountedOn.empty()) {
    return {true, "it is mounted on " + volume->MountedOn, volume->MountedOn};
  }
  if (volume->InUse.empty()) return {};
  return {true, volume->InUse, {}};
}

FileSystemProbe FakeFileSystems::Probe(const PartitionPlace& place) {
  Calls.push_back("probe " + std::to_string(place.PartNum));
  FileSystemProbe probe;
  if (const Volume* volume = Find(place)) {
    probe.Kind = volume->Kind;
    probe.Name = volume->Name;
    probe.Bytes = volume->Bytes;
  }
  return probe;
}

FileSystemResult FakeFileSystems::Check(const PartitionPlace& place, FileSystemKind) {
  Calls.push_back("check " + std::to_string(place.PartNum));
  const Volume* volume = Find(place);
  if (volume == nullptr || !volume->Clean) return {"the file system has errors"};
  return {};
}

FileSystemMinimum FakeFileSystems::Minimum(const PartitionPlace& place, FileSystemKind) {
  Calls.push_back("minimum " + std::to_string(place.PartNum));
  const Volume* volume = Find(place);
  if (volume == nullptr) return {0, "no file system"};
  return {volume->MinimumBytes, {}};
}

FileSystemResult FakeFileSystems::GrowBack(const PartitionPlace& place, FileSystemKind kind,
                                           std::uint64_t bytes) {
  // Leaves two log entries, this one and Resize's, and counts towards ResizeFailsAt like a direct
  // resize.
  Calls.push_back("grow back " + std::to_string(place.PartNum));
  return Resize(place, kind, bytes);
}

std::string FakeFileSystems::Settled(const PartitionPlace& place, FileSystemKind) {
  Calls.push_back("settled " + std::to_string(place.PartNum));
  const Volume* volume = Find(place);
  return volume == nullptr ? std::string() : volume->SettledNote;
}

FileSystemResult FakeFileSystems::Resize(const PartitionPlace& place, FileSystemKind,
                                         std::uint64_t bytes) {
  Calls.push_back("resize " + std::to_string(place.PartNum) + " " + std::to_string(bytes) +
                  (place.MountPoint.empty() ? "" : " online"));
  Volume* volume = Find(place);
  if (volume == nullptr) return {"no file system"};
  // The attempt is counted before the comparison and only the matching one fails: counting from 0,
  // a ResizeFailsAt of 2 passes the first, fails the second and passes the third.
  if (volume->ResizeFailsAt == ++volume->Resizes) {
    if (volume->FailsHalfway) volume->Bytes = bytes;
    return {"the resize was made to fail"};
  }
  // With bytes 1000 and Overshoot 24, Probe then reports 1024.
  volume->Bytes = bytes + volume->Overshoot;
  return {};
}

}  // namespace hibernest
