#include "platform/windows/WindowsDriveKinds.h"

#include <windows.h>
#include <winioctl.h>

#include "platform/windows/UniqueHandle.h"
#include "platform/windows/WideText.h"

namespace hibernest {

StorageKind WindowsDriveKinds::KindOf(const std::string& drivePath) {
  // No access rights are asked for: the property query needs none.
  const UniqueHandle drive(CreateFileW(WideFromUtf8(drivePath).c_str(), 0,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       0, nullptr));
  if (!drive.Valid()) return StorageKind::Unknown;
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceSeekPenaltyProperty;
  query.QueryType = PropertyStandardQuery;
  DEVICE_SEEK_PENALTY_DESCRIPTOR answer{};
  DWORD bytes = 0;
  if (!DeviceIoControl(drive.Get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &answer,
                       sizeof answer, &bytes, nullptr) ||
      bytes < sizeof answer) {
    return StorageKind::Unknown;
  }
  return answer.IncursSeekPenalty ? StorageKind::Rotating : StorageKind::SolidState;
}

}  // namespace hibernest
