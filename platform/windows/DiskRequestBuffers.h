#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/DiskDevices.h"
#include "platform/ReadinessFacts.h"

namespace hibernest {

// The byte buffers that the disk control requests exchange, turned into the
// disk and readiness ports' records and back. Each reader takes the bytes a request returned
// and reads nothing beyond them; an answer too short for what it claims to hold
// gives nothing rather than a part of it.

using RequestBytes = std::span<const std::uint8_t>;

// STORAGE_DEVICE_NUMBER.
std::optional<DeviceNumber> DeviceNumberFromBytes(RequestBytes answer);

// DISK_GEOMETRY_EX: media type, bytes per sector and disk size.
std::optional<DiskGeometry> GeometryFromBytes(RequestBytes answer);

// DRIVE_LAYOUT_INFORMATION_EX with its PARTITION_INFORMATION_EX entries. Every
// entry the header counts is kept: nothing when the answer holds fewer, so a
// cut layout can never be changed and written back.
std::optional<DriveLayout> LayoutFromBytes(RequestBytes answer);
std::vector<std::uint8_t> LayoutToBytes(const DriveLayout& layout);
// The buffer size for a layout answer of `entries` entries.
std::size_t LayoutBufferSize(std::size_t entries);

// The STORAGE_PROPERTY_QUERY for the device descriptor (StorageDeviceProperty,
// standard query), and the STORAGE_DEVICE_DESCRIPTOR answer: its product
// identification is the text from ProductIdOffset to the first NUL or the end
// of the answer; none when the offset is 0 or lies outside the answer.
std::vector<std::uint8_t> DeviceDescriptorQuery();
std::optional<DeviceDescriptor> DeviceDescriptorFromBytes(RequestBytes answer);
// The same answer read for the readiness port: RemovableMedia, and whether
// BusType is USB; nothing when the answer is shorter than the fixed part.
std::optional<DriveAttachment> AttachmentFromDescriptorBytes(RequestBytes answer);

// SET_PARTITION_INFORMATION_EX: the MBR type byte or the whole GPT member.
std::vector<std::uint8_t> PartitionInfoToBytes(const PartitionInfoUpdate& update);

}  // namespace hibernest
