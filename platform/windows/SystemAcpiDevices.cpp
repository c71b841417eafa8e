#include "platform/windows/SystemAcpiDevices.h"

#include <windows.h>
// after windows.h, whose types they use
#include <cfgmgr32.h>
#include <setupapi.h>

#include <algorithm>
#include <string_view>

#include "platform/windows/DeviceInfoSet.h"
#include "platform/windows/WideText.h"

namespace hibernest {
namespace {

// A text property of the device (REG_SZ or REG_MULTI_SZ) as stored, with two
// NULs after it whether or not the stored value ends in them; nothing when the
// device has no such property.
std::optional<std::wstring> TextProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
  DWORD type = 0;
  DWORD required = 0;
  SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, nullptr, 0, &required);
  if (required == 0) return std::nullopt;
  std::wstring text((required + sizeof(wchar_t) - 1) / sizeof(wchar_t) + 2, L'\0');
  if (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type,
                                         reinterpret_cast<BYTE*>(text.data()), required, nullptr) ||
      (type != REG_SZ && type != REG_MULTI_SZ)) {
    return std::nullopt;
  }
  return text;
}

// The strings of a multi-string, up to the empty one that ends it.
std::vector<std::string> MultiStringItems(std::wstring_view text) {
  std::vector<std::string> items;
  while (!text.empty() && text.front() != L'\0') {
    const std::wstring_view item = text.substr(0, text.find(L'\0'));
    items.push_back(Utf8FromWide(item));
    text.remove_prefix(std::min(text.size(), item.size() + 1));
  }
  return items;
}

AcpiDeviceRecord RecordOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
  AcpiDeviceRecord record;
  if (const auto ids = TextProperty(set, device, SPDRP_HARDWAREID)) {
    record.HardwareIds = MultiStringItems(*ids);
  }
  if (const auto service = TextProperty(set, device, SPDRP_SERVICE)) {
    record.Service = Utf8FromWide(std::wstring_view(*service).substr(0, service->find(L'\0')));
  }
  ULONG status = 0;
  ULONG problem = 0;
  if (CM_Get_DevNode_Status(&status, &problem, device.DevInst, 0) == CR_SUCCESS) {
    record.NodeStatus = status;
  }
  return record;
}

}  // namespace

std::optional<std::vector<AcpiDeviceRecord>> SystemAcpiDevices::List() {
  const HDEVINFO raw =
      SetupDiGetClassDevsW(nullptr, L"ACPI", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  if (raw == INVALID_HANDLE_VALUE) return std::nullopt;
  const DeviceInfoSet set(raw);
  std::vector<AcpiDeviceRecord> devices;
  for (DWORD index = 0;; ++index) {
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!SetupDiEnumDeviceInfo(set.get(), index, &device)) {
      // Any other end than the end of the list leaves the list unread.
      if (GetLastError() != ERROR_NO_MORE_ITEMS) return std::nullopt;
      break;
    }
    devices.push_back(RecordOf(set.get(), device));
  }
  return devices;
}

}  // namespace hibernest
