#include "platform/windows/WindowsDiskDevices.h"

#include <windows.h>
// after windows.h, whose types they use
#include <objbase.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>

#include "platform/windows/DiskRequestBuffers.h"

namespace hibernest {
namespace {

constexpr std::uint32_t kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
// The device number, geometry and descriptor requests need no access rights,
// so they answer for any user; the layout is the disk's content and is read
// with read access; changes need read and write access.
constexpr std::uint32_t kNoAccess = 0;
constexpr std::uint32_t kReadAccess = GENERIC_READ;
constexpr std::uint32_t kWriteAccess = GENERIC_READ | GENERIC_WRITE;

// Room for the whole geometry answer: the geometry and size, then the
// partition and detection information the system appends.
constexpr std::size_t kGeometryBufferSize =
    sizeof(DISK_GEOMETRY_EX) + sizeof(DISK_PARTITION_INFO) + sizeof(DISK_DETECTION_INFO);
constexpr std::size_t kDescriptorBufferSize = 1024;
// The first layout buffer holds 129 entries, the most the disk layer reads;
// it doubles from there up to this bound, which no real table reaches.
constexpr std::size_t kFirstLayoutEntries = 129;
const std::size_t kLargestLayoutBuffer = LayoutBufferSize(16384);

// Opens the path, hands the handle to `send` and closes it again; `notOpened`
// when the path does not open.
template <typename Result, typename Send>
Result WithDevice(DeviceRequests& requests, const std::string& path, std::uint32_t access,
                  Result notOpened, Send send) {
  const std::optional<DeviceRequests::Handle> handle = requests.Open(path, access, kShareReadWrite);
  if (!handle) return notOpened;
  Result result = send(*handle);
  requests.Close(*handle);
  return result;
}

using Answer = std::optional<std::vector<std::uint8_t>>;

// The disk attributes request (Windows 7 and later; mingw's headers lack it): its answer is
// a version, a reserved word and the attribute bits, of which one says the disk is read-only.
constexpr std::uint32_t kGetDiskAttributes =
    CTL_CODE(IOCTL_DISK_BASE, 0x003c, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr std::size_t kDiskAttributesSize = 16;
constexpr std::size_t kAttributeBitsAt = 8;
constexpr std::uint64_t kDiskAttributeReadOnly = 0x2;

// One request with an answer of at most `outputSize` bytes; the bytes it
// returned, or nothing when the path does not open or the request fails.
Answer Ask(DeviceRequests& requests, const std::string& path, std::uint32_t access,
           std::uint32_t code, std::span<const std::uint8_t> input, std::size_t outputSize) {
  return WithDevice(requests, path, access, Answer(), [&](DeviceRequests::Handle handle) {
    std::vector<std::uint8_t> output(outputSize, 0);
    const DeviceAnswer result = requests.Control(handle, code, input, output);
    if (!result.Succeeded) return Answer();
    output.resize(std::min<std::size_t>(result.BytesReturned, output.size()));
    return Answer(std::move(output));
  });
}

bool BufferTooSmall(const DeviceAnswer& answer) {
  return !answer.Succeeded &&
         (answer.Error == ERROR_INSUFFICIENT_BUFFER || answer.Error == ERROR_MORE_DATA);
}

// Reads the layout on an open handle, growing the buffer while the system
// says it is too small.
std::optional<DriveLayout> ReadLayout(DeviceRequests& requests, DeviceRequests::Handle handle) {
  std::size_t size = LayoutBufferSize(kFirstLayoutEntries);
  for (;;) {
    std::vector<std::uint8_t> output(size, 0);
    const DeviceAnswer answer =
        requests.Control(handle, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, {}, output);
    if (answer.Succeeded) {
      output.resize(std::min<std::size_t>(answer.BytesReturned, output.size()));
      return LayoutFromBytes(output);
    }
    if (!BufferTooSmall(answer) || size >= kLargestLayoutBuffer) return std::nullopt;
    size = std::min(size * 2, kLargestLayoutBuffer);
  }
}

}  // namespace

WindowsDiskDevices::WindowsDiskDevices(DeviceRequests& requests) : Requests_(requests) {}

std::string WindowsDiskDevices::DrivePath(std::int32_t driveNumber) {
  return "\\\\.\\PhysicalDrive" + std::to_string(driveNumber);
}

std::string WindowsDiskDevices::LetterPath(char letter) {
  return std::string("\\\\?\\") + letter + ":";
}

std::optional<DeviceNumber> WindowsDiskDevices::QueryDeviceNumber(const std::string& path) {
  const auto answer = Ask(Requests_, path, kNoAccess, IOCTL_STORAGE_GET_DEVICE_NUMBER, {},
                          sizeof(STORAGE_DEVICE_NUMBER));
  return answer ? DeviceNumberFromBytes(*answer) : std::nullopt;
}

std::optional<DiskGeometry> WindowsDiskDevices::QueryGeometry(const std::string& path) {
  const auto answer =
      Ask(Requests_, path, kNoAccess, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, {}, kGeometryBufferSize);
  std::optional<DiskGeometry> geometry = answer ? GeometryFromBytes(*answer) : std::nullopt;
  // Only fixed disks are ever changed. A system without the attributes request knows no
  // read-only disks: the writes will say.
  if (!geometry || geometry->MediaType != kMediaTypeFixed) return geometry;
  const auto attributes =
      Ask(Requests_, path, kNoAccess, kGetDiskAttributes, {}, kDiskAttributesSize);
  if (attributes && attributes->size() >= kDiskAttributesSize) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, attributes->data() + kAttributeBitsAt, sizeof bits);
    geometry->ReadOnly = (bits & kDiskAttributeReadOnly) != 0;
  }
  return geometry;
}

// TableDamage stays empty: the system reads a GPT's two copies itself, and its layout
// request says nothing of how they stand.
std::optional<DriveLayout> WindowsDiskDevices::QueryLayout(const std::string& path) {
  return WithDevice(Requests_, path, kReadAccess, std::optional<DriveLayout>(),
                    [&](DeviceRequests::Handle handle) { return ReadLayout(Requests_, handle); });
}

DeviceWrite WindowsDiskDevices::WriteLayout(const std::string& path, const DriveLayout& layout) {
  const std::vector<std::uint8_t> input = LayoutToBytes(layout);
  return WithDevice(
      Requests_, path, kWriteAccess, DeviceWrite::NotOpened, [&](DeviceRequests::Handle handle) {
        if (!Requests_.Control(handle, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, input, {}).Succeeded) {
          return DeviceWrite::Refused;
        }
        // The table is written whatever this answers; it only refreshes the
        // system's cached view of the drive.
        Requests_.Control(handle, IOCTL_DISK_UPDATE_PROPERTIES, {}, {});
        return DeviceWrite::Written;
      });
}

bool WindowsDiskDevices::WritePartitionInfo(const std::string& path,
                                            const PartitionInfoUpdate& update) {
  const std::vector<std::uint8_t> input = PartitionInfoToBytes(update);
  return WithDevice(Requests_, path, kWriteAccess, false, [&](DeviceRequests::Handle handle) {
    return Requests_.Control(handle, IOCTL_DISK_SET_PARTITION_INFO_EX, input, {}).Succeeded;
  });
}

std::optional<DeviceDescriptor> WindowsDiskDevices::QueryDeviceDescriptor(const std::string& path) {
  const std::vector<std::uint8_t> query = DeviceDescriptorQuery();
  const auto answer =
      Ask(Requests_, path, kNoAccess, IOCTL_STORAGE_QUERY_PROPERTY, query, kDescriptorBufferSize);
  return answer ? DeviceDescriptorFromBytes(*answer) : std::nullopt;
}

std::uint32_t WindowsDiskDevices::LogicalDrives() { return Requests_.LogicalDrives(); }

std::optional<std::vector<std::string>> WindowsDiskDevices::InterfacePaths(
    const Guid& interfaceClass) {
  return Requests_.InterfacePaths(interfaceClass);
}

Guid WindowsDiskDevices::NewGuid() {
  GUID guid{};
  CoCreateGuid(&guid);
  Guid result;
  std::memcpy(result.Bytes.data(), &guid, sizeof guid);
  return result;
}

}  // namespace hibernest
