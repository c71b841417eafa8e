/*
 * Answers disk requests from a file of drives, which is read anew on each open and each control
 * request, so a layout written through one handle is seen by the next request on any other. Open
 * turns the number at the end of the path into an index and keeps it under a new handle; Control
 * looks that index up and either stores a new layout or builds the system's own structure as the
 * answer. Between calls the object remembers just the indexes, not the drives.
 */
#include "platform/windows/tests/FileDeviceRequests.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>

#include "platform/windows/DiskRequestBuffers.h"
#include "platform/windows/tests/TestDrives.h"

namespace hibernest {
namespace {

constexpr const char* kDrivePrefix = R"(\\.\PhysicalDrive)";

template <typename Structure>
std::vector<std::uint8_t> BytesOf(const Structure& value) {
  std::vector<std::uint8_t> bytes(sizeof(value));
  std::memcpy(bytes.data(), &value, sizeof(value));
  return bytes;
}

// An empty result means the code is not known here; Control turns it into ERROR_INVALID_FUNCTION.
std::vector<std::uint8_t> Answer(const TestDrive& drive, std::size_t index, std::uint32_t code) {
  switch (code) {
    case IOCTL_STORAGE_GET_DEVICE_NUMBER:
      return BytesOf(STORAGE_DEVICE_NUMBER{FILE_DEVICE_DISK, static_cast<DWORD>(index), 0});
    case IOCTL_DISK_GET_DRIVE_GEOMETRY_EX: {
      DISK_GEOMETRY_EX geometry{};
      geometry.Geometry.MediaType = drive.Removable ? RemovableMedia : FixedMedia;
      geometry.Geometry.BytesPerSector = 512;
      geometry.DiskSize.QuadPart = drive.Size;
      return BytesOf(geometry);
    }
    case IOCTL_DISK_GET_DRIVE_LAYOUT_EX:
      return LayoutToBytes(drive.Layout);
    case IOCTL_STORAGE_QUERY_PROPERTY: {
      STORAGE_DEVICE_DESCRIPTOR descriptor{};
      descriptor.RemovableMedia = drive.Removable;
      descriptor.BusType = drive.Removable ? BusTypeUsb : BusTypeSata;
      // The text follows the whole structure, its end padding included.
      descriptor.ProductIdOffset = sizeof(descriptor);
      std::vector<std::uint8_t> bytes = BytesOf(descriptor);
      bytes.insert(bytes.end(), drive.Product.begin(), drive.Product.end());
      bytes.push_back(0);
      descriptor.Size = static_cast<DWORD>(bytes.size());
      // The total size is known once the text and its NUL are appended, so the descriptor is
      // copied over the front a second time. With 40 bytes of structure, a product of 7 characters
      // gives 48.
      std::memcpy(bytes.data(), &descriptor, sizeof(descriptor));
      return bytes;
    }
    default:
      return {};
  }
}

}  // namespace

std::optional<DeviceRequests::Handle> FileDeviceRequests::Open(const std::string& path,
                                                               std::uint32_t /*access*/,
                                                               std::uint32_t /*share*/) {
  const auto drives = ReadTestDrives(File_);
  const std::string prefix = kDrivePrefix;
  // The prefix alone and anything but digits after it are turned away here, before std::stoul,
  // which would throw on an empty text and read "1x" as 1.
  if (!drives || !path.starts_with(prefix) || path.size() == prefix.size() ||
      path.find_first_not_of("0123456789", prefix.size()) != std::string::npos) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return std::nullopt;
  }
  const std::size_t index = std::stoul(path.substr(prefix.size()));
  if (index >= drives->size()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return std::nullopt;
  }
  Drives_[NextHandle_] = index;
  return NextHandle_++;
}

DeviceAnswer FileDeviceRequests::Control(Handle handle, std::uint32_t code,
                                         std::span<const std::uint8_t> input,
                                         std::span<std::uint8_t> output) {
  auto drives = ReadTestDrives(File_);
  const auto open = Drives_.find(handle);
  // The index is checked again because the file may list fewer drives than when the handle was
  // opened.
  if (!drives || open == Drives_.end() || open->second >= drives->size()) {
    return {false, ERROR_INVALID_HANDLE, 0};
  }
  TestDrive& drive = (*drives)[open->second];
  if (code == IOCTL_DISK_UPDATE_PROPERTIES) return {true, 0, 0};
  if (code == IOCTL_DISK_SET_DRIVE_LAYOUT_EX) {
    const auto layout = LayoutFromBytes(input);
    if (!layout) return {false, ERROR_INVALID_PARAMETER, 0};
    // Changes the copy read for this call; the write below is what makes it last.
    drive.Layout = *layout;
    if (!WriteTestDrives(File_, *drives)) return {false, ERROR_WRITE_FAULT, 0};
    return {true, 0, 0};
  }
  const std::vector<std::uint8_t> answer = Answer(drive, open->second, code);
  if (answer.empty()) return {false, ERROR_INVALID_FUNCTION, 0};
  // An answer that does not fit is refused whole: nothing is copied and the returned size is 0.
  if (answer.size() > output.size()) return {false, ERROR_INSUFFICIENT_BUFFER, 0};
  std::copy(answer.begin(), answer.end(), output.begin());
  return {true, 0, static_cast<std::uint32_t>(answer.size())};
}

}  // namespace hibernest
