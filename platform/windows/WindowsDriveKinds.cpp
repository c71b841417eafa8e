/*
 * Asks a drive whether it incurs a seek penalty and turns the answer into a storage kind; a drive
 * that does not open, a failed request and a short answer all end as Unknown.
 */
#include "platform/windows/WindowsDriveKinds.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>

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
                       sizeof answer, &bytes, nullptr)) {
    // A failed request passes an empty span on, which KindFromSeekPenalty takes as Unknown, so
    // failures and short answers are judged in one place.
    bytes = 0;
  }
  return KindFromSeekPenalty(
      std::as_bytes(std::span(&answer, 1)).first(std::min<std::size_t>(bytes, sizeof answer)));
}

StorageKind WindowsDriveKinds::KindFromSeekPenalty(std::span<const std::byte> answer) {
  DEVICE_SEEK_PENALTY_DESCRIPTOR descriptor{};
  if (answer.size() < sizeof descriptor) return StorageKind::Unknown;
  // Copied out rather than cast, because a span of bytes promises no alignment for the structure.
  std::memcpy(&descriptor, answer.data(), sizeof descriptor);
  return descriptor.IncursSeekPenalty ? StorageKind::Rotating : StorageKind::SolidState;
}

}  // namespace hibernest
