#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "disk/Guid.h"

namespace hibernest {

// Partition styles as drive layouts report them.
enum PartitionStyleValue : std::int32_t {
  PartitionStyleMbr = 0,
  PartitionStyleGpt = 1,
  PartitionStyleRaw = 2,
};

constexpr int kMaxPartitions = 128;
constexpr int kMaxDisks = 64;

// The hibernation partition's type on each partition style.
constexpr std::uint8_t kRapidStartMbrType = 0x84;
constexpr const char* kRapidStartGptType = "{D3BFE2DE-3DAF-11DF-BA40-E3A556D89593}";

// One partition of a drive, copied from its drive layout entry. The MBR group
// (PartId to PartHiddenSectors) is meaningful on MBR disks, the GPT group
// (PartTypeGuid to PartName) on GPT disks; the other group keeps old values.
struct PartInfo {
  std::int32_t DiskNum = 0;
  std::int32_t PartNum = 0;
  char PartDriveLetter = ' ';
  std::int64_t PartOffset = 0;
  std::int64_t PartLen = 0;
  std::uint8_t PartId = 0;
  std::uint8_t PartBootable = 0;
  std::uint8_t PartRecognized = 0;
  std::uint32_t PartHiddenSectors = 0;
  Guid PartTypeGuid;
  Guid PartGuid;
  std::uint64_t PartAttributes = 0;
  std::array<char16_t, 36> PartName{};
};

// One physical drive with its numbered partitions, packed in layout order.
struct DiskInfo {
  std::int32_t DiskNum = 0;
  std::int32_t PartitionStyle = PartitionStyleMbr;
  std::int32_t PartCount = 0;
  std::array<PartInfo, kMaxPartitions> Partitions{};
  // The system refuses every write to the drive: nothing is tried on it.
  bool ReadOnly = false;
  // The layout's TableDamage: how the two copies of the drive's GPT stand apart, in words;
  // empty when they agree.
  std::string TableDamage;
};

}  // namespace hibernest
