/*
 * Finds an ACPI device by hardware ID under a given sysfs root and reads its status and bound
 * driver. The lookup yields a device folder, which is what the other two functions take.
 */
#include "platform/linux/SysfsAcpi.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/linux/SysfsBlock.h"

namespace hibernest::sysfs {
namespace {

namespace fs = std::filesystem;

// The name of the driver bound through `folder`/driver; nothing when none is.
std::optional<std::string> DriverLink(const fs::path& folder) {
  std::error_code error;
  const fs::path driver = fs::read_symlink(folder / "driver", error);
  if (error) return std::nullopt;
  return driver.filename().string();
}

}  // namespace

AcpiDeviceLookup FirstAcpiDevice(const std::string& sysRoot, const std::string& hardwareId) {
  const fs::path list = fs::path(sysRoot) / "bus/acpi/devices";
  // The colon keeps a longer ID that merely begins with this one from matching.
  const std::string prefix = hardwareId + ":";
  std::error_code error;
  std::vector<std::string> names;
  for (fs::directory_iterator item(list, error), end; !error && item != end;
       item.increment(error)) {
    const std::string name = item->path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  // An error part way through also discards the names found so far, so a partial list is never
  // taken for a full one.
  if (error) return {};
  if (names.empty()) return {true, {}};
  // Directory order is not fixed; the smallest name makes the choice repeatable, with ":00" before
  // ":01".
  return {true, (list / *std::min_element(names.begin(), names.end())).string()};
}

std::optional<std::uint32_t> AcpiStatus(const std::string& deviceFolder) {
  const std::optional<std::string> text = ReadAttribute(deviceFolder + "/status");
  if (!text || text->empty()) return std::nullopt;
  std::uint32_t value = 0;
  const char* end = text->data() + text->size();
  const auto [ptr, ec] = std::from_chars(text->data(), end, value);
  // The whole text must be one decimal number that fits 32 bits: "15" gives 15, while "0x0F" stops
  // at the "x" and gives nothing.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::optional<std::string> AcpiBoundDriver(const std::string& deviceFolder) {
  if (auto driver = DriverLink(deviceFolder)) return driver;
  return DriverLink(fs::path(deviceFolder) / "physical_node");
}

}  // namespace hibernest::sysfs
