#pragma once

#include <optional>
#include <string>

#include "platform/RapidStartWakeup.h"

namespace hibernest {

// Reads and writes the files of sysfs attributes, and says the system's error of each.
// Tests stand a firmware of their own in front of it.
class AttributeFiles {
 public:
  struct Content {
    std::optional<std::string> Text;  // the whole file; nothing when it could not be read
    int Error = 0;                    // errno of the failure
  };
  virtual ~AttributeFiles() = default;
  virtual Content Read(const std::string& path);
  // Writes `text` to an existing file as one write, as sysfs takes it; 0 or the errno.
  virtual int Write(const std::string& path, const std::string& text);
};

// The wake-up settings of the Rapid Start device (ACPI INT3392) in sysfs: the driver's
// attributes wakeup_events and wakeup_time, on the ACPI device or on the platform device
// made for it. Only those two files of that one device are ever written.
class LinuxRapidStartWakeup final : public RapidStartWakeup {
 public:
  // `sysRoot` replaces /sys (tests, and the --sysfs option).
  explicit LinuxRapidStartWakeup(std::string sysRoot = "/sys");
  LinuxRapidStartWakeup(std::string sysRoot, AttributeFiles& files);

  WakeupState Read() override;
  WakeupState Apply(const WakeupChange& change) override;

 private:
  // The folder that holds the attributes, or why there is none.
  struct Place {
    std::string Folder;
    WakeupState Missing;
  };
  Place FindAttributes();
  WakeupState ReadAt(const std::string& folder);
  // Writes `value` to the attribute `name`; a state with the problem when the system refuses.
  std::optional<WakeupState> WriteAt(const std::string& folder, const char* name,
                                     std::uint64_t value);

  std::string SysRoot_;
  AttributeFiles OwnFiles_;
  AttributeFiles& Files_;
};

}  // namespace hibernest
