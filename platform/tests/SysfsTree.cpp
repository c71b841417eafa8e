/*
 * Builds a throwaway folder tree that imitates sysfs, for tests to point an adapter at. The
 * constructor makes the root and the destructor deletes it with its contents. Adding a disk or
 * ACPI device writes its files under devices/ first, then links to that folder from block/ or
 * bus/, and returns the tree so that calls chain.
 */
#include "platform/tests/SysfsTree.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace hibernest::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAcpiDevices = "devices/LNXSYSTM:00/LNXSYBUS:00/";

}  // namespace

SysfsTree::SysfsTree() {
  std::string pattern = (fs::temp_directory_path() / "hibernest-sysfs-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the pattern becomes the actual path.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch folder");
  Root_ = pattern;
}

SysfsTree::~SysfsTree() {
  // The overload with an error code reports failure without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  fs::remove_all(Root_, ignored);
}

void SysfsTree::Write(const std::string& relative, const std::string& content) const {
  const fs::path file = fs::path(Root_) / relative;
  fs::create_directories(file.parent_path());
  // The temporary stream closes at the end of the statement, so the content can be read back at
  // once. An existing file is replaced.
  std::ofstream(file) << content;
}

std::string SysfsTree::Read(const std::string& relative) const {
  std::ifstream file(fs::path(Root_) / relative);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string SysfsTree::RapidStartFiles() const {
  return Read(std::string(kRapidStartFolder) + "wakeup_events") +
         Read(std::string(kRapidStartFolder) + "wakeup_time");
}

// A link at block/loop0 to devices/virtual/block/loop0 holds ../devices/virtual/block/loop0. An
// existing link makes create_symlink throw, so a name can be added only once per tree.
void SysfsTree::Link(const std::string& relative, const std::string& target) const {
  const fs::path link = fs::path(Root_) / relative;
  fs::create_directories(link.parent_path());
  // Relative links, as the kernel makes them, so the tree means the same wherever it lies.
  fs::create_symlink(fs::path(Root_ + "/" + target).lexically_relative(link.parent_path()), link);
}

SysfsTree& SysfsTree::AddDisk(const Disk& disk) {
  const std::string device = disk.Device.empty() ? "devices/virtual" : "devices/" + disk.Device;
  const std::string folder = device + "/block/" + disk.Name;
  Write(folder + "/removable", disk.Removable + "\n");
  // Sysfs counts in 512-byte sectors, so this disk has 1 GiB.
  Write(folder + "/size", "2097152\n");
  Write(folder + "/queue/rotational", disk.Rotational + "\n");
  if (disk.Hidden) Write(folder + "/hidden", "1\n");
  if (!disk.Device.empty()) Link(folder + "/device", device);
  Link("block/" + disk.Name, folder);
  return *this;
}

SysfsTree& SysfsTree::AddAcpiDevice(const AcpiDevice& device) {
  const std::string folder = kAcpiDevices + device.Name;
  // INT3392:00 gives INT3392; a name without a colon is kept whole.
  Write(folder + "/hid", device.Name.substr(0, device.Name.find(':')) + "\n");
  if (device.Status) Write(folder + "/status", *device.Status + "\n");
  if (device.Wakeup) Write(folder + "/power/wakeup", *device.Wakeup + "\n");
  for (const auto& [name, value] : device.Attributes) Write(folder + "/" + name, value + "\n");
  if (!device.Driver.empty()) {
    // Here the ACPI folder gets no driver link of its own: a reader must follow physical_node to
    // the platform device to find it.
    if (device.DriverOnPhysicalNode) {
      const std::string node = "devices/platform/" + device.Name;
      Write(node + "/modalias", "acpi:" + device.Name + "\n");
      fs::create_directories(Root_ + "/bus/platform/drivers/" + device.Driver);
      Link(node + "/driver", "bus/platform/drivers/" + device.Driver);
      Link(folder + "/physical_node", node);
    } else {
      fs::create_directories(Root_ + "/bus/acpi/drivers/" + device.Driver);
      Link(folder + "/driver", "bus/acpi/drivers/" + device.Driver);
    }
  }
  Link("bus/acpi/devices/" + device.Name, folder);
  return *this;
}

SysfsTree& SysfsTree::AddAcpiBus() {
  fs::create_directories(Root_ + "/bus/acpi/devices");
  return *this;
}

}  // namespace hibernest::testing
