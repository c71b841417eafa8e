/*
 * Fills one VersionRecord with what the system says about its version, edition and processor.
 * ReadVersion sets the width facts first, so they are there even when the version cannot be read;
 * the rest follows only after GetVersionExW has answered. Functions looked up by name may be null,
 * and each helper turns that into its own fallback.
 */
#include "platform/windows/WindowsSystemVersion.h"

#include <windows.h>

#include "platform/windows/WideText.h"

namespace hibernest {
namespace {

using IsWow64ProcessCall = BOOL(WINAPI*)(HANDLE, PBOOL);
using GetNativeSystemInfoCall = void(WINAPI*)(LPSYSTEM_INFO);
using GetProductInfoCall = BOOL(WINAPI*)(DWORD, DWORD, DWORD, DWORD, PDWORD);

// An optional function of kernel32, or null when this system has none.
template <typename Call>
Call Kernel32Function(const char* name) {
  // kernel32 is already loaded in a Win32 process, and GetModuleHandleW adds no reference, so
  // nothing has to be freed.
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  if (kernel32 == nullptr) return nullptr;
  // The cast checks nothing: Call must match the function's real signature and calling convention.
  return reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(kernel32, name)));
}

bool RunsUnderWow64() {
  const auto isWow64 = Kernel32Function<IsWow64ProcessCall>("IsWow64Process");
  BOOL wow64 = FALSE;
  return isWow64 != nullptr && isWow64(GetCurrentProcess(), &wow64) && wow64;
}

std::uint16_t NativeArchitecture() {
  SYSTEM_INFO info{};
  // Under WOW64, GetSystemInfo describes the emulated 32-bit processor; the native call describes
  // the real one.
  if (const auto native = Kernel32Function<GetNativeSystemInfoCall>("GetNativeSystemInfo")) {
    native(&info);
  } else {
    GetSystemInfo(&info);
  }
  return info.wProcessorArchitecture;
}

std::optional<std::uint32_t> ProductInfo(DWORD major, DWORD minor) {
  const auto getProductInfo = Kernel32Function<GetProductInfoCall>("GetProductInfo");
  DWORD type = 0;
  if (getProductInfo == nullptr || !getProductInfo(major, minor, 0, 0, &type)) return std::nullopt;
  return type;
}

}  // namespace

VersionRecord WindowsSystemVersion::ReadVersion() {
  VersionRecord record;
  record.Wow64 = RunsUnderWow64();
  // Pointers of 8 bytes give 64, pointers of 4 bytes give 32.
  record.Bits = sizeof(void*) * 8;
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version))) {
    // The longer structure was refused, so the shorter one is tried; suite mask and product type
    // then stay 0 from the initialisation.
    version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version))) return record;
  }
  record.VersionKnown = true;
  record.Platform = version.dwPlatformId;
  record.Major = version.dwMajorVersion;
  record.Minor = version.dwMinorVersion;
  record.Build = version.dwBuildNumber;
  record.ServicePack = Utf8FromWide(version.szCSDVersion);
  record.SuiteMask = version.wSuiteMask;
  record.ProductType = version.wProductType;
  record.ProcessorArchitecture = NativeArchitecture();
  // GetProductInfo exists from version 6.0 on; for 5.x the field is left alone.
  if (record.Major >= 6) record.ProductInfo = ProductInfo(record.Major, record.Minor);
  record.MediaCenterMetric = GetSystemMetrics(SM_MEDIACENTER);
  record.ServerR2Metric = GetSystemMetrics(SM_SERVERR2);
  return record;
}

}  // namespace hibernest
