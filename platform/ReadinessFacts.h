#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace hibernest {

// The firmware's Rapid Start device (ACPI hardware ID INT3392) as the system lists it.
struct FirmwareDevice {
  enum class Presence {
    Unknown,  // the system's list of firmware devices could not be read
    Absent,   // the list was read and holds no such device
    Present,
  };
  Presence State = Presence::Unknown;
  // The firmware's status word (ACPI _STA): bit 0 present, bit 1 enabled, bit 3
  // functioning. Nothing when the system does not report it.
  std::optional<std::uint32_t> Status;
  // Whether a driver of the system is bound to the device; nothing when unknown.
  std::optional<bool> DriverBound;
  std::string Driver;  // the bound driver's name, when the system tells it
  // Whether the device may wake the machine; nothing when the system does not say.
  std::optional<bool> WakeupEnabled;
};

// How a drive is attached; each fact is nothing when the system does not say.
struct DriveAttachment {
  std::optional<bool> Removable;  // the system reports removable media
  std::optional<bool> External;   // attached through USB, which the firmware does not use
};

// What the system knows that decides whether Rapid Start can work on this machine,
// beyond the partition tables and the installed memory.
class ReadinessFacts {
 public:
  virtual ~ReadinessFacts() = default;

  // The first Rapid Start device of the firmware.
  virtual FirmwareDevice RapidStartDevice() = 0;
  // The attachment of the drive behind a drive path of the disk port; all unknown for an
  // image file or a path that opens nothing.
  virtual DriveAttachment AttachmentOf(const std::string& drivePath) = 0;
};

}  // namespace hibernest
