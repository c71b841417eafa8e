#include "platform/linux/LinuxRapidStartWakeup.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/linux/SysfsAcpi.h"
#include "system/WakeupSettings.h"

namespace hibernest {
namespace {

namespace fs = std::filesystem;

// The driver's attributes: the bit mask of wake-up events and the timer in minutes.
constexpr const char* kEvents = "wakeup_events";
constexpr const char* kMinutes = "wakeup_time";
// _STA: present and enabled.
constexpr std::uint32_t kSwitchedOn = 0x3;

std::string SystemError(int error) { return std::generic_category().message(error); }

bool Denied(int error) { return error == EACCES || error == EPERM; }

WakeupProblem ProblemOf(int error) {
  if (Denied(error)) return WakeupProblem::NotPermitted;
  // The driver answers EINVAL when the firmware's method fails on the value.
  if (error == EINVAL) return WakeupProblem::Refused;
  return WakeupProblem::Failed;
}

std::string WithoutLineBreak(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// A decimal number as the driver prints it, without its line break; nothing for anything else.
std::optional<std::uint64_t> ParseValue(const std::string& text) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

bool HasAttributes(const fs::path& folder) {
  std::error_code error;
  return fs::exists(folder / kEvents, error) || fs::exists(folder / kMinutes, error);
}

WakeupState Missing(WakeupProblem problem, std::string detail) {
  return {std::nullopt, problem, std::move(detail)};
}

}  // namespace

AttributeFiles::Content AttributeFiles::Read(const std::string& path) {
  // An attribute is never a link: one that is, is not the driver's.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {std::nullopt, errno};
  std::array<char, 4096> buffer{};
  ssize_t count = 0;
  do {
    count = ::read(fd, buffer.data(), buffer.size());
  } while (count < 0 && errno == EINTR);
  const int error = errno;
  ::close(fd);
  if (count < 0) return {std::nullopt, error};
  return {std::string(buffer.data(), static_cast<std::size_t>(count)), 0};
}

int AttributeFiles::Write(const std::string& path, const std::string& text) {
  // Never made: only a file that is there, the driver's, is written.
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno;
  ssize_t count = 0;
  do {
    count = ::write(fd, text.data(), text.size());
  } while (count < 0 && errno == EINTR);
  int error = count < 0 ? errno : 0;
  if (count >= 0 && static_cast<std::size_t>(count) != text.size()) error = EIO;
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

LinuxRapidStartWakeup::LinuxRapidStartWakeup(std::string sysRoot)
    : SysRoot_(std::move(sysRoot)), Files_(OwnFiles_) {}

LinuxRapidStartWakeup::LinuxRapidStartWakeup(std::string sysRoot, AttributeFiles& files)
    : SysRoot_(std::move(sysRoot)), Files_(files) {}

LinuxRapidStartWakeup::Place LinuxRapidStartWakeup::FindAttributes() {
  const sysfs::AcpiDeviceLookup device =
      sysfs::FirstAcpiDevice(SysRoot_, sysfs::kRapidStartHardwareId);
  if (!device.Listed) {
    return {{}, Missing(WakeupProblem::NoDevice, "the system lists no ACPI devices")};
  }
  if (device.Folder.empty()) return {{}, Missing(WakeupProblem::NoDevice, {})};
  // The driver puts them on the ACPI device, or on the platform device made for it.
  for (const fs::path& folder :
       {fs::path(device.Folder), fs::path(device.Folder) / "physical_node"}) {
    if (HasAttributes(folder)) return {folder.string(), {}};
  }
  const std::optional<std::uint32_t> status = sysfs::AcpiStatus(device.Folder);
  if (status && (*status & kSwitchedOn) != kSwitchedOn) {
    return {
        {},
        Missing(WakeupProblem::NoDevice, "it is switched off: status " + std::to_string(*status))};
  }
  if (const auto driver = sysfs::AcpiBoundDriver(device.Folder)) {
    return {{},
            Missing(WakeupProblem::Failed,
                    "its driver " + *driver + " offers no " + kEvents + " or " + kMinutes)};
  }
  return {{}, Missing(WakeupProblem::NoDriver, {})};
}

WakeupState LinuxRapidStartWakeup::ReadAt(const std::string& folder) {
  WakeupValues values;
  for (const auto& [name, value] :
       {std::pair{kEvents, &values.Events}, std::pair{kMinutes, &values.Minutes}}) {
    const AttributeFiles::Content content = Files_.Read(folder + "/" + name);
    if (!content.Text) {
      // A read the firmware fails (EINVAL too) is no refusal of a value.
      return Missing(Denied(content.Error) ? WakeupProblem::NotPermitted : WakeupProblem::Failed,
                     std::string(name) + ": " + SystemError(content.Error));
    }
    const std::string text = WithoutLineBreak(*content.Text);
    const std::optional<std::uint64_t> number = ParseValue(text);
    if (!number) {
      return Missing(WakeupProblem::Failed,
                     std::string(name) + " reads \"" + text + "\", no number");
    }
    *value = *number;
  }
  return {values, WakeupProblem::None, {}};
}

std::optional<WakeupState> LinuxRapidStartWakeup::WriteAt(const std::string& folder,
                                                          const char* name, std::uint64_t value) {
  const int error = Files_.Write(folder + "/" + name, std::to_string(value) + "\n");
  if (error == 0) return std::nullopt;
  return Missing(ProblemOf(error),
                 std::string(name) + " = " + std::to_string(value) + ": " + SystemError(error));
}

WakeupState LinuxRapidStartWakeup::Read() {
  const Place place = FindAttributes();
  return place.Folder.empty() ? place.Missing : ReadAt(place.Folder);
}

WakeupState LinuxRapidStartWakeup::Apply(const WakeupChange& change) {
  const Place place = FindAttributes();
  if (place.Folder.empty()) return place.Missing;
  const WakeupState before = ReadAt(place.Folder);
  if (!before.Values) return before;
  const WakeupValues target = Applied(*before.Values, change);
  // The minutes first, so the timer is never switched on with the old ones.
  const bool newMinutes = target.Minutes != before.Values->Minutes;
  std::optional<WakeupState> refused;
  if (newMinutes) refused = WriteAt(place.Folder, kMinutes, target.Minutes);
  if (!refused && target.Events != before.Values->Events) {
    refused = WriteAt(place.Folder, kEvents, target.Events);
    // Nothing half done: the minutes written before go back.
    if (refused && newMinutes) WriteAt(place.Folder, kMinutes, before.Values->Minutes);
  }
  WakeupState after = ReadAt(place.Folder);
  if (refused) {
    refused->Values = after.Values;
    return *refused;
  }
  return after;
}

}  // namespace hibernest
