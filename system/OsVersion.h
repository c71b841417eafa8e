#pragma once

#include <cstdint>
#include <string>

#include "platform/SystemVersion.h"

namespace hibernest {

// The classification of the running system that chooses the way of working.
constexpr std::int32_t PlatformUnknown = -1;  // everything not listed below, Linux included
constexpr std::int32_t Platform9x = 0;        // Windows 95, 98, Me
constexpr std::int32_t PlatformNt = 1;        // NT up to 5.1: NT 3.51, NT 4, 2000, XP
constexpr std::int32_t PlatformNt52Ia64 = 2;  // NT 5.2 under WOW64 on Itanium
constexpr std::int32_t PlatformNt52X64 = 3;   // NT 5.2 under WOW64 on any other processor
constexpr std::int32_t PlatformNt6 = 4;       // NT 6.x, not under WOW64
constexpr std::int32_t PlatformNt6Ia64 = 5;   // NT 6.x under WOW64 on Itanium
constexpr std::int32_t PlatformNt6X64 = 6;    // NT 6.x under WOW64 on any other processor

// Which system this is, worked out once. One shared instance; the first
// GetInstance identifies the system and writes its name line to the log.
class TOsVersion {
 public:
  static TOsVersion& GetInstance(SystemVersion& system);
  static void ReleaseInstance();

  // The classification and name of the system that `record` describes; writes
  // nothing. The name is empty exactly when no name line is due.
  static TOsVersion Identify(const VersionRecord& record);

  std::int32_t PlatformCode = PlatformUnknown;
  bool Is64Bit = false;  // a 32-bit program on 64-bit Windows (WOW64); false on Linux
  bool MediaCenter = false;
  std::string OsName;
  std::string ServicePack;
  std::uint32_t BuildNumber = 0;

 private:
  TOsVersion() = default;

  static TOsVersion* Instance_;
};

}  // namespace hibernest
