#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace hibernest {

// Platform families of a version record.
constexpr std::uint32_t VersionPlatformWin32s = 0;
constexpr std::uint32_t VersionPlatform9x = 1;
constexpr std::uint32_t VersionPlatformNt = 2;
constexpr std::uint32_t VersionPlatformLinux = 0x100;

// Product types of the NT family.
constexpr std::uint8_t ProductWorkstation = 1;
constexpr std::uint8_t ProductDomainController = 2;
constexpr std::uint8_t ProductServer = 3;

// Suite mask bits.
constexpr std::uint16_t SuiteEnterprise = 0x0002;
constexpr std::uint16_t SuiteDatacenter = 0x0080;
constexpr std::uint16_t SuitePersonal = 0x0200;
constexpr std::uint16_t SuiteBlade = 0x0400;
constexpr std::uint16_t SuiteStorageServer = 0x2000;
constexpr std::uint16_t SuiteComputeServer = 0x4000;
constexpr std::uint16_t SuiteHomeServer = 0x8000;

// Processor architectures.
constexpr std::uint16_t ProcessorIntel = 0;
constexpr std::uint16_t ProcessorIa64 = 6;
constexpr std::uint16_t ProcessorAmd64 = 9;
constexpr std::uint16_t ProcessorUnknown = 0xFFFF;

// Everything the system says about its own version, in one record.
struct VersionRecord {
  bool Wow64 = false;         // a 32-bit program on a 64-bit system of the NT family
  bool VersionKnown = false;  // false: the system gave no version; the fields below are unset
  std::uint32_t Platform = VersionPlatformWin32s;
  std::uint32_t Major = 0;
  std::uint32_t Minor = 0;
  std::uint32_t Build = 0;  // on the 9x family only its low 16 bits are the build number
  std::string ServicePack;  // empty when none is installed
  std::uint16_t SuiteMask = 0;
  std::uint8_t ProductType = 0;
  std::uint16_t ProcessorArchitecture = ProcessorUnknown;  // of the machine, not the program
  std::optional<std::uint32_t> ProductInfo;  // edition number; nothing when it cannot be asked
  std::int32_t MediaCenterMetric = 0;        // non-zero on a Media Center edition
  std::int32_t ServerR2Metric = 0;           // non-zero on Server 2003 R2

  // Linux only: what the log's name line tells about the running system.
  std::string PrettyName;     // the distribution's name; empty when it does not say
  std::string KernelRelease;  // e.g. "6.1.0-18-amd64"
  // 32 or 64: on Linux the width of the running kernel, on Windows of this program.
  std::uint32_t Bits = 0;
};

// The running system's description of itself.
class SystemVersion {
 public:
  virtual ~SystemVersion() = default;

  // Reads the version record; VersionKnown is false when the version cannot be read.
  virtual VersionRecord ReadVersion() = 0;
};

}  // namespace hibernest
