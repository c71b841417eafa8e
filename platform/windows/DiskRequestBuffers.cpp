/*
 * Translates between the raw byte buffers of the disk control requests and the program's own
 * records, with no system call of its own. Answers go through ReadStructure, which checks the
 * length before copying, and then field by field into a record; requests are built in a zeroed
 * Windows structure and copied out as bytes. The partition style decides which union member is
 * read or written, in the layout header and in the entries alike. LayoutFromBytes and
 * LayoutToBytes mirror each other, and both take their offsets from the same two size constants.
 */
#include "platform/windows/DiskRequestBuffers.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace hibernest {
namespace {

// The entries start here, not at the structure's end, since the structure already contains one
// entry: the header takes 48 bytes, an entry 144, the whole 192.
constexpr std::size_t kLayoutHeaderSize = offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry);
constexpr std::size_t kEntrySize = sizeof(PARTITION_INFORMATION_EX);
constexpr std::size_t kDescriptorFixedSize =
    offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties);

// Copies the start of the answer into a structure; false when the answer is shorter than `size`.
template <typename Structure>
bool ReadStructure(RequestBytes answer, Structure& out, std::size_t size = sizeof(Structure)) {
  // `size` must not exceed sizeof(Structure), as it is also the number of bytes written to `out`.
  // With a smaller `size` the members past it stay zero. Copying also means that the answer's
  // bytes need no particular alignment.
  if (answer.size() < size) return false;
  out = Structure{};
  std::memcpy(&out, answer.data(), size);
  return true;
}

template <typename Structure>
void WriteStructure(std::vector<std::uint8_t>& bytes, std::size_t at, const Structure& value) {
  // There is no bounds check, so the caller must have sized `bytes` to hold `at` plus the whole
  // structure.
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

// GUIDs are kept in the same stored form as the system's GUID structure.
Guid FromWindows(const GUID& guid) {
  Guid result;
  std::memcpy(result.Bytes.data(), &guid, sizeof guid);
  return result;
}

GUID ToWindows(const Guid& guid) {
  GUID result;
  std::memcpy(&result, guid.Bytes.data(), sizeof result);
  return result;
}

// A style outside the three the system knows is written as RAW, never cast unchecked.
PARTITION_STYLE StyleToWindows(std::int32_t style) {
  switch (style) {
    case PARTITION_STYLE_MBR:
      return PARTITION_STYLE_MBR;
    case PARTITION_STYLE_GPT:
      return PARTITION_STYLE_GPT;
    default:
      return PARTITION_STYLE_RAW;
  }
}

PartitionEntry EntryFromWindows(const PARTITION_INFORMATION_EX& in) {
  PartitionEntry entry;
  // The style number is kept as the system gave it, even outside the known three; only on the way
  // back does StyleToWindows turn such a number into RAW.
  entry.PartitionStyle = static_cast<std::int32_t>(in.PartitionStyle);
  entry.StartingOffset = in.StartingOffset.QuadPart;
  entry.PartitionLength = in.PartitionLength.QuadPart;
  entry.PartitionNumber = static_cast<std::int32_t>(in.PartitionNumber);
  entry.RewritePartition = in.RewritePartition != FALSE;
  // Mbr and Gpt share storage in a union, so only the one that the style names holds meaning; for
  // other styles both members of the record keep their defaults.
  if (in.PartitionStyle == PARTITION_STYLE_MBR) {
    entry.Mbr.PartitionType = in.Mbr.PartitionType;
    entry.Mbr.BootIndicator = in.Mbr.BootIndicator != FALSE;
    entry.Mbr.RecognizedPartition = in.Mbr.RecognizedPartition != FALSE;
    entry.Mbr.HiddenSectors = in.Mbr.HiddenSectors;
  } else if (in.PartitionStyle == PARTITION_STYLE_GPT) {
    entry.Gpt.PartitionType = FromWindows(in.Gpt.PartitionType);
    entry.Gpt.PartitionId = FromWindows(in.Gpt.PartitionId);
    entry.Gpt.Attributes = in.Gpt.Attributes;
    // The name is copied as a fixed block of 36 UTF-16 units, since a name that fills all of them
    // can have no ending NUL; the assertion stops the build if the two arrays differ in size.
    static_assert(sizeof entry.Gpt.Name == sizeof in.Gpt.Name);
    std::memcpy(entry.Gpt.Name.data(), in.Gpt.Name, sizeof in.Gpt.Name);
  }
  return entry;
}

void GptMemberToWindows(const GptPartitionData& gpt, PARTITION_INFORMATION_GPT& out) {
  out.PartitionType = ToWindows(gpt.PartitionType);
  out.PartitionId = ToWindows(gpt.PartitionId);
  out.Attributes = gpt.Attributes;
  static_assert(sizeof gpt.Name == sizeof out.Name);
  std::memcpy(out.Name, gpt.Name.data(), sizeof out.Name);
}

PARTITION_INFORMATION_EX EntryToWindows(const PartitionEntry& entry) {
  PARTITION_INFORMATION_EX out{};
  out.PartitionStyle = StyleToWindows(entry.PartitionStyle);
  out.StartingOffset.QuadPart = entry.StartingOffset;
  out.PartitionLength.QuadPart = entry.PartitionLength;
  out.PartitionNumber = static_cast<DWORD>(entry.PartitionNumber);
  out.RewritePartition = entry.RewritePartition ? TRUE : FALSE;
  if (out.PartitionStyle == PARTITION_STYLE_MBR) {
    out.Mbr.PartitionType = entry.Mbr.PartitionType;
    out.Mbr.BootIndicator = entry.Mbr.BootIndicator ? TRUE : FALSE;
    out.Mbr.RecognizedPartition = entry.Mbr.RecognizedPartition ? TRUE : FALSE;
    out.Mbr.HiddenSectors = entry.Mbr.HiddenSectors;
  } else if (out.PartitionStyle == PARTITION_STYLE_GPT) {
    GptMemberToWindows(entry.Gpt, out.Gpt);
  }
  return out;
}

}  // namespace

std::optional<DeviceNumber> DeviceNumberFromBytes(RequestBytes answer) {
  STORAGE_DEVICE_NUMBER number;
  if (!ReadStructure(answer, number)) return std::nullopt;
  return DeviceNumber{static_cast<std::int32_t>(number.DeviceType),
                      static_cast<std::int32_t>(number.DeviceNumber),
                      static_cast<std::int32_t>(number.PartitionNumber)};
}

std::optional<DiskGeometry> GeometryFromBytes(RequestBytes answer) {
  // The variable part (Data) is not read, so an answer without it is whole.
  DISK_GEOMETRY_EX geometry;
  if (!ReadStructure(answer, geometry, offsetof(DISK_GEOMETRY_EX, Data))) return std::nullopt;
  return DiskGeometry{static_cast<std::int32_t>(geometry.Geometry.MediaType),
                      static_cast<std::uint32_t>(geometry.Geometry.BytesPerSector),
                      geometry.DiskSize.QuadPart};
}

std::size_t LayoutBufferSize(std::size_t entries) {
  // The maximum matters for 0 entries, where header plus entries gives 48 bytes but the structure
  // takes 192. With 1 entry both are 192; with 4 the result is 48 + 4 * 144 = 624.
  return std::max(sizeof(DRIVE_LAYOUT_INFORMATION_EX), kLayoutHeaderSize + entries * kEntrySize);
}

std::optional<DriveLayout> LayoutFromBytes(RequestBytes answer) {
  DRIVE_LAYOUT_INFORMATION_EX header;
  if (!ReadStructure(answer, header, kLayoutHeaderSize)) return std::nullopt;
  // 64-bit arithmetic: a count near 2^32 must not wrap on a 32-bit build.
  const std::uint64_t needed =
      kLayoutHeaderSize + std::uint64_t{header.PartitionCount} * std::uint64_t{kEntrySize};
  // Checked before the loop, whose copies rely on it, and before the reservation, so a count that
  // the answer cannot back allocates nothing. A count of 4 needs 624 bytes: an answer of 623 gives
  // nothing, while a longer one is accepted and its tail ignored.
  if (needed > answer.size()) return std::nullopt;

  DriveLayout layout;
  layout.PartitionStyle = static_cast<std::int32_t>(header.PartitionStyle);
  if (header.PartitionStyle == PARTITION_STYLE_MBR) {
    layout.MbrSignature = header.Mbr.Signature;
  } else if (header.PartitionStyle == PARTITION_STYLE_GPT) {
    layout.GptDiskId = FromWindows(header.Gpt.DiskId);
    layout.GptStartingUsableOffset = header.Gpt.StartingUsableOffset.QuadPart;
    layout.GptUsableLength = header.Gpt.UsableLength.QuadPart;
    layout.GptMaxPartitionCount = header.Gpt.MaxPartitionCount;
  }
  layout.Entries.reserve(header.PartitionCount);
  for (std::size_t i = 0; i < header.PartitionCount; ++i) {
    PARTITION_INFORMATION_EX entry;
    std::memcpy(&entry, answer.data() + kLayoutHeaderSize + i * kEntrySize, kEntrySize);
    layout.Entries.push_back(EntryFromWindows(entry));
  }
  return layout;
}

std::vector<std::uint8_t> LayoutToBytes(const DriveLayout& layout) {
  std::vector<std::uint8_t> bytes(LayoutBufferSize(layout.Entries.size()), 0);
  DRIVE_LAYOUT_INFORMATION_EX header{};
  header.PartitionStyle = static_cast<DWORD>(StyleToWindows(layout.PartitionStyle));
  header.PartitionCount = static_cast<DWORD>(layout.Entries.size());
  if (header.PartitionStyle == PARTITION_STYLE_MBR) {
    header.Mbr.Signature = layout.MbrSignature;
  } else if (header.PartitionStyle == PARTITION_STYLE_GPT) {
    header.Gpt.DiskId = ToWindows(layout.GptDiskId);
    header.Gpt.StartingUsableOffset.QuadPart = layout.GptStartingUsableOffset;
    header.Gpt.UsableLength.QuadPart = layout.GptUsableLength;
    header.Gpt.MaxPartitionCount = layout.GptMaxPartitionCount;
  }
  // Only the header part is copied: `header` also contains a first entry, which the loop below
  // supplies from the record instead.
  std::memcpy(bytes.data(), &header, kLayoutHeaderSize);
  for (std::size_t i = 0; i < layout.Entries.size(); ++i) {
    WriteStructure(bytes, kLayoutHeaderSize + i * kEntrySize, EntryToWindows(layout.Entries[i]));
  }
  return bytes;
}

std::vector<std::uint8_t> DeviceDescriptorQuery() {
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  std::vector<std::uint8_t> bytes(sizeof query);
  WriteStructure(bytes, 0, query);
  return bytes;
}

std::optional<DeviceDescriptor> DeviceDescriptorFromBytes(RequestBytes answer) {
  STORAGE_DEVICE_DESCRIPTOR descriptor;
  if (!ReadStructure(answer, descriptor, kDescriptorFixedSize)) return std::nullopt;
  DeviceDescriptor result;
  const std::size_t offset = descriptor.ProductIdOffset;
  // Offset 0 means no identification; one inside the fixed part or past the
  // answer is no text of the answer either.
  if (offset < kDescriptorFixedSize || offset >= answer.size()) return result;
  const auto text = answer.subspan(offset);
  // With no NUL in the answer `end` is the answer's end, so the text cannot run past the bytes
  // returned. Offset 36 in a 44-byte answer gives at most 8 characters.
  const auto end = std::find(text.begin(), text.end(), std::uint8_t{0});
  result.ProductId = std::string(text.begin(), end);
  return result;
}

std::optional<DriveAttachment> AttachmentFromDescriptorBytes(RequestBytes answer) {
  STORAGE_DEVICE_DESCRIPTOR descriptor;
  if (!ReadStructure(answer, descriptor, kDescriptorFixedSize)) return std::nullopt;
  return DriveAttachment{descriptor.RemovableMedia != FALSE, descriptor.BusType == BusTypeUsb};
}

std::vector<std::uint8_t> PartitionInfoToBytes(const PartitionInfoUpdate& update) {
  SET_PARTITION_INFORMATION_EX info{};
  info.PartitionStyle = StyleToWindows(update.PartitionStyle);
  // For any style but these two the request carries RAW and a zero union.
  if (info.PartitionStyle == PARTITION_STYLE_MBR) {
    info.Mbr.PartitionType = update.MbrPartitionType;
  } else if (info.PartitionStyle == PARTITION_STYLE_GPT) {
    GptMemberToWindows(update.Gpt, info.Gpt);
  }
  std::vector<std::uint8_t> bytes(sizeof info);
  WriteStructure(bytes, 0, info);
  return bytes;
}

}  // namespace hibernest
