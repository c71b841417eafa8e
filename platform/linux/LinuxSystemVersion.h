#pragma once

#include <string>

#include "platform/SystemVersion.h"

namespace hibernest {

// The running Linux system: kernel release and machine from uname, the
// distribution's name from os-release.
class LinuxSystemVersion final : public SystemVersion {
 public:
  // `osReleaseFile` replaces the os-release files (tests); empty means
  // /etc/os-release, or else /usr/lib/os-release.
  explicit LinuxSystemVersion(std::string osReleaseFile = {});

  VersionRecord ReadVersion() override;

  // The PRETTY_NAME value of os-release text with its quoting undone; control
  // characters become '?'. Empty when the text has none.
  static std::string PrettyNameOf(const std::string& osRelease);

 private:
  std::string OsReleaseFile_;
};

}  // namespace hibernest
