#pragma once

#include <windows.h>
// after windows.h, whose types it uses
#include <setupapi.h>

#include <memory>
#include <type_traits>

namespace hibernest {

struct DeviceInfoSetDestroyer {
  void operator()(HDEVINFO set) const { SetupDiDestroyDeviceInfoList(set); }
};

// Owns a device information set of the device installation functions.
using DeviceInfoSet = std::unique_ptr<std::remove_pointer_t<HDEVINFO>, DeviceInfoSetDestroyer>;

}  // namespace hibernest
