#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "disk/DriveOptions.h"
#include "platform/DiskDevices.h"
#include "platform/linux/FdiskTable.h"

namespace hibernest {

// The disk port on Linux: block devices and disk image files, their tables
// through FdiskTable, what they are through sysfs.
//
// Drive numbers: drive N is the N-th entry of the drive list, taken once when
// the adapter is made so that a number names the same disk for the whole run.
// The list is the one given (command-line --disk / --removable-disk), or else
// the machine's whole disks (DefaultDrives). Drive letters do not exist here.
// Partition numbers are the kernel's (MBR slots 1 to 4, logical partitions
// from 5, GPT entry index + 1). An extended container keeps its number in
// FdiskTable but shows in the layout as an entry without a number, so the
// disk layer never lists it as a partition. Every numbered partition other
// than a container is a volume, reached as "<drive path>#<partition number>".
class LinuxDiskDevices final : public DiskDevices {
 public:
  // `drives` empty: the machine's own whole disks. `sysRoot` replaces /sys (tests).
  explicit LinuxDiskDevices(std::vector<ListedDrive> drives, std::string sysRoot = "/sys");

  // The machine's whole fixed internal disks under sysRoot/block, as /dev paths,
  // in this order: sd, nvme, vd, xvd, hd, mmcblk, each in natural order of name
  // (sdb before sdaa, nvme0n2 before nvme0n10). Loop, ram, zram, device-mapper,
  // md, optical and other kinds, hidden devices, eMMC boot areas, removable
  // media (SD cards too) and drives behind a USB port are left out: the window
  // would not show them, so --list does not either.
  static std::vector<ListedDrive> DefaultDrives(const std::string& sysRoot = "/sys");
  // The same order and choice applied to device names alone.
  static std::vector<std::string> OrderDiskNames(std::vector<std::string> names);

  // The layout record of a table read by FdiskTable.
  static DriveLayout ToLayout(const FdiskLabel& label);
  static std::string VolumePath(const std::string& drivePath, std::int32_t partNum);
  // A new random GUID (version 4) from the kernel's random source.
  static Guid RandomGuid();

  const std::vector<ListedDrive>& Drives() const { return Drives_; }

  std::string DrivePath(std::int32_t driveNumber) override;
  std::string LetterPath(char letter) override;
  std::optional<DeviceNumber> QueryDeviceNumber(const std::string& path) override;
  std::optional<DiskGeometry> QueryGeometry(const std::string& path) override;
  std::optional<DriveLayout> QueryLayout(const std::string& path) override;
  DeviceWrite WriteLayout(const std::string& path, const DriveLayout& layout) override;
  bool WritePartitionInfo(const std::string& path, const PartitionInfoUpdate& update) override;
  std::optional<DeviceDescriptor> QueryDeviceDescriptor(const std::string& path) override;
  std::uint32_t LogicalDrives() override;
  std::optional<std::vector<std::string>> InterfacePaths(const Guid& interfaceClass) override;
  Guid NewGuid() override;

  // Why the last write on this adapter failed, or that the kernel was not told; empty after
  // success.
  const std::string& LastWriteProblem() const { return LastWriteProblem_; }

 private:
  std::optional<std::size_t> DriveIndex(const std::string& path) const;
  std::optional<std::pair<std::size_t, std::int32_t>> VolumeAt(const std::string& path) const;
  std::int32_t MediaTypeOf(const ListedDrive& drive) const;
  bool Finish(FdiskTable& table, const FdiskResult& edits);

  std::vector<ListedDrive> Drives_;
  std::string SysRoot_;
  std::string LastWriteProblem_;
};

}  // namespace hibernest
