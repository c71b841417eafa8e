/*
 * Turns a raw version record into a platform code and a readable system name, and keeps one such
 * result for the process. Identify does the deciding: it branches on the platform and version
 * numbers and joins the name from pieces that the helpers above it supply. GetInstance reads the
 * record and runs Identify while no instance exists, then logs the name if there is one.
 * ReleaseInstance clears the shared pointer, so the next GetInstance identifies and logs again.
 */
#include "system/OsVersion.h"

#include <array>
#include <utility>

#include "diag/DebugConsole.h"

namespace hibernest {
namespace {

// The texts begin with a space because Identify appends the result straight to the base name: type
// 48 turns "Windows 7" into "Windows 7 Professional". A type outside the table gives an empty
// string and leaves the name as it was.
std::string ProductEdition(std::uint32_t productType) {
  static constexpr std::array<std::pair<std::uint32_t, const char*>, 17> kEditions = {{
      {1, " Ultimate Edition"},
      {2, " Home Basic Edition"},
      {3, " Home Premium Edition"},
      {4, " Enterprise Edition"},
      {6, " Business Edition"},
      {7, " Standard Edition"},
      {8, " Datacenter Edition"},
      {10, " Enterprise Server Edition"},
      {11, " Starter Edition"},
      {12, " Datacenter Edition (core installation)"},
      {13, " Standard Edition (core installation)"},
      {14, " Enterprise Server Edition (core installation)"},
      {15, " Enterprise Server Edition for Itanium-based Systems"},
      {17, " Web Server Edition"},
      {18, " Cluster Server Edition"},
      {25, " Small Business Server Premium Edition"},
      {48, " Professional"},
  }};
  for (const auto& [type, edition] : kEditions) {
    if (type == productType) return edition;
  }
  return {};
}

// The first match wins, so the order matters: a record with both the R2 metric and the storage
// server bit is named R2.
std::string Nt52BaseName(const VersionRecord& r) {
  if (r.ServerR2Metric != 0) return "Windows Server 2003 R2";
  if (r.SuiteMask & SuiteStorageServer) return "Windows Storage Server 2003";
  if (r.SuiteMask & SuiteHomeServer) return "Windows Home Server";
  if (r.ProductType == ProductWorkstation && r.ProcessorArchitecture == ProcessorAmd64) {
    return "Windows XP Professional x64 Edition";
  }
  return "Windows Server 2003";
}

std::string Nt52Edition(const VersionRecord& r) {
  if (r.ProductType == ProductWorkstation) return {};
  // Both bits may be set in one mask; Datacenter is tested first below, so it wins over
  // Enterprise.
  const bool datacenter = (r.SuiteMask & SuiteDatacenter) != 0;
  const bool enterprise = (r.SuiteMask & SuiteEnterprise) != 0;
  if (r.ProcessorArchitecture == ProcessorIa64) {
    if (datacenter) return " Datacenter Edition for Itanium-based Systems";
    if (enterprise) return " Enterprise Edition for Itanium-based Systems";
    return {};
  }
  if (r.ProcessorArchitecture == ProcessorAmd64) {
    if (datacenter) return " Datacenter x64 Edition";
    if (enterprise) return " Enterprise x64 Edition";
    return " Standard x64 Edition";
  }
  if (r.SuiteMask & SuiteComputeServer) return " Compute Cluster Edition";
  if (datacenter) return " Datacenter Edition";
  if (enterprise) return " Enterprise Edition";
  if (r.SuiteMask & SuiteBlade) return " Web Edition";
  return " Standard Edition";
}

std::string Nt50Edition(const VersionRecord& r) {
  if (r.ProductType == ProductWorkstation) return " Professional";
  if (r.SuiteMask & SuiteDatacenter) return " Datacenter Server";
  if (r.SuiteMask & SuiteEnterprise) return " Advanced Server";
  return " Server";
}

// 64-bit Windows runs the program under WOW64; Itanium and the others differ.
std::int32_t Wow64Code(const VersionRecord& r, std::int32_t ia64, std::int32_t other) {
  return r.ProcessorArchitecture == ProcessorIa64 ? ia64 : other;
}

std::string NinetyFiveFamilyName(const VersionRecord& r) {
  // Windows 9x keeps the version in the high word of the build number. 0x040A07CE masks to 1998
  // and gives plain Windows 98, 0x040A08AE to 2222 and gives Second Edition; unmasked, both would
  // pass the 2183 test.
  const std::uint32_t build = r.Build & 0xFFFFu;
  if (r.Minor == 90) return "Windows Millennium Edition";
  if (r.Minor == 10) return build >= 2183 ? "Windows 98 Second Edition" : "Windows 98";
  // Must come before the plain Windows 95 test, which would also take minor 0: build 1111 is
  // Service Release 2, build 950 goes on to the next line.
  if (r.Minor < 10 && build > 1080) return "Windows 95 OEM Service Release 2";
  if (r.Minor == 0) return "Windows 95";
  return {};
}

std::string BitnessSuffix(bool is64Bit) { return is64Bit ? " 64-bit" : " 32-bit"; }

}  // namespace

TOsVersion* TOsVersion::Instance_ = nullptr;

TOsVersion& TOsVersion::GetInstance(SystemVersion& system) {
  if (Instance_ == nullptr) {
    // Later calls return the stored result and ignore their `system` argument.
    Instance_ = new TOsVersion(Identify(system.ReadVersion()));
    if (!Instance_->OsName.empty()) {
      TDebugConsole::GetInstance(false).Write(Instance_->OsName, LogHeading, true);
    }
  }
  return *Instance_;
}

void TOsVersion::ReleaseInstance() {
  // References handed out by GetInstance dangle from here on.
  delete Instance_;
  Instance_ = nullptr;
}

TOsVersion TOsVersion::Identify(const VersionRecord& r) {
  TOsVersion os;
  // Set before the early return, so a record without a known version still passes on its WOW64
  // flag.
  os.Is64Bit = r.Wow64;
  if (!r.VersionKnown) return os;

  if (r.Platform == VersionPlatformLinux) {
    // Not a Windows family: the code stays unknown, the name tells the log what runs.
    os.OsName = r.PrettyName.empty() ? "Linux" : r.PrettyName;
    // Parts that are not known are left out. With no pretty name, release "6.1.0" and 64 bits the
    // name is "Linux kernel 6.1.0 64-bit".
    if (!r.KernelRelease.empty()) os.OsName += " kernel " + r.KernelRelease;
    if (r.Bits != 0) os.OsName += " " + std::to_string(r.Bits) + "-bit";
    return os;
  }

  // NT 4 and older fail this test and go to the next NT branch, which adds no service pack or
  // build number.
  if (r.Platform == VersionPlatformNt && r.Major > 4) {
    if (r.Major == 6) {
      const bool workstation = r.ProductType == ProductWorkstation;
      if (r.Minor == 1) os.OsName = workstation ? "Windows 7" : "Windows Server 2008 R2";
      if (r.Minor == 0) os.OsName = workstation ? "Windows Vista" : "Windows Server 2008";
      // Rests on the major version and WOW64 alone, so a 6.x minor without a name above still gets
      // its code.
      os.PlatformCode = os.Is64Bit ? Wow64Code(r, PlatformNt6Ia64, PlatformNt6X64) : PlatformNt6;
      if (r.ProductInfo) os.OsName += ProductEdition(*r.ProductInfo);
    } else if (r.Major == 5 && r.Minor == 2) {
      os.OsName = Nt52BaseName(r);
      // Without WOW64 the code stays PlatformUnknown.
      if (os.Is64Bit) os.PlatformCode = Wow64Code(r, PlatformNt52Ia64, PlatformNt52X64);
      os.OsName += Nt52Edition(r);
    } else if (r.Major == 5 && r.Minor == 1) {
      os.OsName = "Windows XP";
      os.OsName += (r.SuiteMask & SuitePersonal) ? " Home Edition" : " Professional";
      os.PlatformCode = PlatformNt;
    } else if (r.Major == 5 && r.Minor == 0) {
      os.OsName = "Windows 2000" + Nt50Edition(r);
      os.PlatformCode = PlatformNt;
    }
    // Every NT version above 4 gets the detail suffix, named or not.
    os.ServicePack = r.ServicePack;
    if (!os.ServicePack.empty()) os.OsName += " " + os.ServicePack;
    os.BuildNumber = r.Build;
    // The order of the appends fixes the line's layout: a WOW64 workstation at 6.1 with product
    // type 48, "Service Pack 1" and build 7601 ends as "Windows 7 Professional Service Pack 1 7601
    // 64-bit".
    os.OsName += " " + std::to_string(os.BuildNumber);
    os.MediaCenter = r.MediaCenterMetric != 0;
    if (os.MediaCenter) os.OsName += " MCE";
  } else if (r.Platform == VersionPlatformNt) {
    if (r.Major == 4 && r.Minor == 0) os.OsName = "Windows NT 4";
    if (r.Major == 3 && r.Minor == 51) os.OsName = "Windows NT 3.51";
    os.PlatformCode = PlatformNt;
  } else if (r.Platform == VersionPlatform9x && r.Major == 4) {
    os.OsName = NinetyFiveFamilyName(r);
    os.PlatformCode = Platform9x;
  } else {
    // Returning here skips the bitness suffix, which would make the name non-empty and cause
    // GetInstance to log it.
    return os;  // neither family: no name, no line
  }
  // A 64-bit program is never under WOW64, yet the system it runs on is 64-bit.
  os.OsName += BitnessSuffix(os.Is64Bit || r.Bits == 64);
  return os;
}

}  // namespace hibernest
