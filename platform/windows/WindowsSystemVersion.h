#pragma once

#include "platform/SystemVersion.h"

namespace hibernest {

// The version record from GetVersionExW, with the optional functions
// "IsWow64Process", "GetNativeSystemInfo" and "GetProductInfo" looked up by
// name in kernel32 (a missing one is a neutral answer), and the system
// metrics for Media Center and Server 2003 R2. A 64-bit build is never under
// WOW64; its record says Bits 64, so the name says what width runs.
class WindowsSystemVersion final : public SystemVersion {
 public:
  VersionRecord ReadVersion() override;
};

}  // namespace hibernest
