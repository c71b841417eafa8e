/*
 * Carries out the device requests through Win32 calls. Open turns a system handle into the integer
 * that callers hold, and Control and Close turn it back, so a caller must close each handle it
 * opened and not use it afterwards. InterfacePaths walks a device information set and asks
 * InterfacePath for the path of each interface it reaches; the set is released on every return.
 * Paths are converted between UTF-8 and UTF-16 here.
 */
#include "platform/windows/SystemDeviceRequests.h"

#include <windows.h>

#include <cstring>

#include "platform/windows/DeviceInfoSet.h"
#include "platform/windows/WideText.h"

namespace hibernest {
namespace {

HANDLE ToHandle(DeviceRequests::Handle handle) { return reinterpret_cast<HANDLE>(handle); }

// The device path of one interface of the set; nothing when its detail cannot
// be read. The detail buffer is sized by the system's own answer.
std::optional<std::string> InterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& interfaceData) {
  DWORD required = 0;
  // Called without a buffer, this is expected to fail but stores the size needed; `required`
  // starts at 0, so the next check also catches a call that stored nothing.
  SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, nullptr, 0, &required, nullptr);
  if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return std::nullopt;
  // Kept in 8-byte units so the structure at its start is aligned.
  std::vector<std::uint64_t> buffer((required + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
  // cbSize is the size of the fixed structure, not of the buffer; the system refuses the call with
  // another value.
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  if (!SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, detail, required, nullptr, nullptr)) {
    return std::nullopt;
  }
  return Utf8FromWide(detail->DevicePath);
}

}  // namespace

std::optional<DeviceRequests::Handle> SystemDeviceRequests::Open(const std::string& path,
                                                                 std::uint32_t access,
                                                                 std::uint32_t share) {
  const HANDLE handle =
      CreateFileW(WideFromUtf8(path).c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  return reinterpret_cast<Handle>(handle);
}

DeviceAnswer SystemDeviceRequests::Control(Handle handle, std::uint32_t code,
                                           std::span<const std::uint8_t> input,
                                           std::span<std::uint8_t> output) {
  DWORD bytes = 0;
  DeviceAnswer answer;
  // The system takes a non-const input pointer but does not write through it.
  answer.Succeeded =
      DeviceIoControl(ToHandle(handle), code, const_cast<std::uint8_t*>(input.data()),
                      static_cast<DWORD>(input.size()), output.data(),
                      static_cast<DWORD>(output.size()), &bytes, nullptr) != FALSE;
  answer.Error = answer.Succeeded ? 0 : GetLastError();
  // The count is passed on for a failed request too, as some failures still fill part of the
  // output.
  answer.BytesReturned = bytes;
  return answer;
}

void SystemDeviceRequests::Close(Handle handle) { CloseHandle(ToHandle(handle)); }

std::uint32_t SystemDeviceRequests::LogicalDrives() { return GetLogicalDrives(); }

std::optional<std::vector<std::string>> SystemDeviceRequests::InterfacePaths(
    const Guid& interfaceClass) {
  GUID classGuid;
  std::memcpy(&classGuid, interfaceClass.Bytes.data(), sizeof classGuid);
  // DIGCF_DEVICEINTERFACE makes the GUID name an interface class; without it the system would take
  // it as a setup class.
  const HDEVINFO raw =
      SetupDiGetClassDevsW(&classGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (raw == INVALID_HANDLE_VALUE) return std::nullopt;
  // Ownership starts only after the check above, since unique_ptr would take INVALID_HANDLE_VALUE
  // for a real set.
  const DeviceInfoSet set(raw);
  std::vector<std::string> paths;
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof interfaceData;
    if (!SetupDiEnumDeviceInterfaces(set.get(), nullptr, &classGuid, index, &interfaceData)) break;
    std::optional<std::string> path = InterfacePath(set.get(), interfaceData);
    if (!path) break;
    paths.push_back(std::move(*path));
  }
  return paths;
}

}  // namespace hibernest
