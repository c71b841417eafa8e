// The disk layer on the Windows adapter sends the system the requests it should, on paths opened
// with no more access than each needs, and grows the layout buffer; seen through a recording seam.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <string>
#include <vector>

#include "diag/DebugConsole.h"
#include "disk/Disk.h"
#include "platform/fake/FakeConsole.h"
#include "platform/windows/DiskRequestBuffers.h"
#include "platform/windows/SystemDeviceRequests.h"
#include "platform/windows/WindowsDiskDevices.h"
#include "platform/windows/tests/RecordingDeviceRequests.h"

namespace hibernest {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

// The 64-bit type matters: 64 * 1024 * kMB is 68719476736, too large for an int.
constexpr std::int64_t kMB = 1 << 20;
const Guid kBasicData = *Guid::Parse("EBD0A0A2-B9E5-4433-87C0-68B9B7D26599");
const Guid kRapidStart = *Guid::Parse("D3BFE2DE-3DAF-11DF-BA40-E3A556D89593");

// Copies the structure with its padding, so two results compare equal only when every byte does.
// The structure must be trivially copyable.
template <typename Structure>
Bytes BytesOf(const Structure& value) {
  Bytes bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// The answer that ties a path to a drive and partition. Partition 0 stands for the whole drive, as
// AddDrive uses it; AddVolume gives the partition's own number.
Bytes NumberAnswer(int drive, int partition) {
  return BytesOf(STORAGE_DEVICE_NUMBER{FILE_DEVICE_DISK, static_cast<DWORD>(drive),
                                       static_cast<DWORD>(partition)});
}

Bytes GeometryAnswer(MEDIA_TYPE media) {
  DISK_GEOMETRY_EX geometry{};
  geometry.Geometry.MediaType = media;
  geometry.Geometry.BytesPerSector = 512;
  geometry.DiskSize.QuadPart = 64 * 1024 * kMB;
  return BytesOf(geometry);
}

// The product name follows the fixed part of the descriptor, and ProductIdOffset points to it. The
// buffer starts out zeroed and is one byte longer than the name, which leaves the closing NUL in
// place.
Bytes DescriptorAnswer(const std::string& product) {
  constexpr std::size_t kFixed = offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties);
  Bytes bytes(kFixed + product.size() + 1, 0);
  STORAGE_DEVICE_DESCRIPTOR header{};
  header.Size = static_cast<DWORD>(bytes.size());
  header.ProductIdOffset = kFixed;
  // Only the part before RawDeviceProperties is copied: the full structure is larger, and with a
  // very short name it would run past the end of the buffer.
  std::memcpy(bytes.data(), &header, kFixed);
  std::memcpy(bytes.data() + kFixed, product.data(), product.size());
  return bytes;
}

// An MBR table has four primary slots whether they are used or not, so three empty entries follow
// the one partition at 1 MiB. A reader has to skip them to count one partition.
DriveLayout MbrLayout(std::uint8_t type) {
  DriveLayout layout;
  layout.PartitionStyle = PartitionStyleMbr;
  layout.MbrSignature = 0xCAFE;
  PartitionEntry entry;
  entry.StartingOffset = kMB;
  entry.PartitionLength = 100 * kMB;
  entry.PartitionNumber = 1;
  entry.Mbr.PartitionType = type;
  entry.Mbr.RecognizedPartition = true;
  layout.Entries = {entry, {}, {}, {}};
  return layout;
}

// Partitions of 1 MiB, one right after the other: the third has number 3 and starts at 3 MiB. The
// first byte of its id is its number too, which tells up to 255 partitions apart; beyond that the
// byte wraps, and only the number and the place differ.
DriveLayout GptLayout(std::size_t count) {
  DriveLayout layout;
  layout.PartitionStyle = PartitionStyleGpt;
  layout.GptMaxPartitionCount = 128;
  for (std::size_t i = 0; i < count; ++i) {
    PartitionEntry entry;
    entry.PartitionStyle = PartitionStyleGpt;
    entry.PartitionNumber = static_cast<std::int32_t>(i) + 1;
    entry.StartingOffset = static_cast<std::int64_t>(i + 1) * kMB;
    entry.PartitionLength = kMB;
    entry.Gpt.PartitionType = kBasicData;
    entry.Gpt.PartitionId.Bytes[0] = static_cast<std::uint8_t>(i + 1);
    layout.Entries.push_back(entry);
  }
  return layout;
}

// The lines of `calls` from the first that begins with `from`, `count` of them.
Lines Slice(const Lines& calls, const std::string& from, std::size_t count) {
  // Finding rfind's match at position 0 means that the line begins with `from`. The end is cut to
  // the length of the log, and no match gives an empty list, which a test can use to show that a
  // call was not made.
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].rfind(from, 0) == 0) {
      return Lines(calls.begin() + static_cast<std::ptrdiff_t>(i),
                   calls.begin() + static_cast<std::ptrdiff_t>(std::min(i + count, calls.size())));
    }
  }
  return {};
}

class WindowsDiskDevicesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Checked after each test's own steps, so a handle leaked on a path that fails is noticed as
    // well.
    EXPECT_EQ(requests.OpenHandles(), 0u) << "every opened path is closed again";
    // Both instances are shared by the whole process. Without the release the next test could
    // reach a TDisk that still works on this fixture's devices, which are gone by then.
    TDisk::ReleaseInstance();
    TDebugConsole::ReleaseInstance();
  }

  TDisk& Disk() { return TDisk::GetInstance(devices); }

  // Gives the drive an answer to each request a scan makes. The device is returned so that a test
  // can add an answer, refuse a request or deny an access on top of that.
  RecordingDeviceRequests::Device& AddDrive(int number, MEDIA_TYPE media, const DriveLayout& layout,
                                            const std::string& product) {
    RecordingDeviceRequests::Device& drive = requests.At(devices.DrivePath(number));
    drive.Answers[IOCTL_STORAGE_GET_DEVICE_NUMBER] = NumberAnswer(number, 0);
    drive.Answers[IOCTL_DISK_GET_DRIVE_GEOMETRY_EX] = GeometryAnswer(media);
    drive.Answers[IOCTL_DISK_GET_DRIVE_LAYOUT_EX] = LayoutToBytes(layout);
    drive.Answers[IOCTL_STORAGE_QUERY_PROPERTY] = DescriptorAnswer(product);
    return drive;
  }

  // A volume answers with the drive and partition it lies on; the match between a partition and
  // its volume rests on this answer.
  void AddVolume(const std::string& path, int drive, int partition) {
    requests.At(path).Answers[IOCTL_STORAGE_GET_DEVICE_NUMBER] = NumberAnswer(drive, partition);
    requests.At(path).Answers[IOCTL_DISK_GET_DRIVE_GEOMETRY_EX] = GeometryAnswer(FixedMedia);
  }

  // Declared before `devices`, which is built on it: members are made in this order and destroyed
  // in reverse.
  RecordingDeviceRequests requests;
  WindowsDiskDevices devices{requests};
  FakeConsole console;  // outlives the log, which TearDown releases
};

TEST_F(WindowsDiskDevicesTest, AScanReadsTheFixedDrivesAndOnlyAsksAboutTheStickBetweenThem) {
  AddDrive(0, FixedMedia, MbrLayout(0x07), "WDC WD10EZEX   ");
  AddDrive(1, RemovableMedia, MbrLayout(0x0C), "USB Flash Disk");
  AddDrive(2, FixedMedia, GptLayout(2), "Samsung SSD 970");
  // Bit 0 is A: and bit 2 is C:. No volume is set up for A:, so the search for a drive letter has
  // to get past one that does not answer.
  requests.Letters = 0b101;  // A: and C:
  AddVolume("\\\\?\\C:", 0, 1);

  std::vector<DiskInfo> read;
  for (std::int32_t n = 0; n < kMaxDisks; ++n) {
    if (Disk().GetDeviceType(n) != kDeviceTypeDisk) continue;
    if (Disk().GetMediaType(n) != kMediaTypeFixed) continue;
    // The entry is added before the read fills it, so a failed read has to take it off again.
    if (Disk().ReadDiskInfo(read.emplace_back(), n)) continue;
    read.pop_back();
  }

  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].DiskNum, 0);
  EXPECT_EQ(read[0].PartCount, 1);
  // C: answers with drive 0, partition 1, and so its letter goes to the first partition there. No
  // volume answers for drive 2, whose partitions keep a blank.
  EXPECT_EQ(read[0].Partitions[0].PartDriveLetter, 'C');
  EXPECT_EQ(read[1].DiskNum, 2);
  EXPECT_EQ(read[1].PartitionStyle, PartitionStyleGpt);
  EXPECT_EQ(read[1].PartCount, 2);
  EXPECT_EQ(read[1].Partitions[1].PartDriveLetter, ' ');
  // The trailing blanks stay: the name comes back as the device reports it.
  EXPECT_EQ(Disk().GetProductId(0), "WDC WD10EZEX   ");
  EXPECT_EQ(Disk().GetProductId(1), "USB Flash Disk");

  // The stick is opened twice without any access, once for its number and once for its geometry.
  // The call right after that belongs to drive 2, so no layout of the stick was read.
  EXPECT_THAT(Slice(requests.Calls, "Open \\\\.\\PhysicalDrive1", 7),
              ElementsAre("Open \\\\.\\PhysicalDrive1 none", "GET_DEVICE_NUMBER 12",
                          "Close \\\\.\\PhysicalDrive1", "Open \\\\.\\PhysicalDrive1 none",
                          StartsWith("GET_DRIVE_GEOMETRY_EX "), "Close \\\\.\\PhysicalDrive1",
                          "Open \\\\.\\PhysicalDrive2 none"));
  EXPECT_EQ(Slice(requests.Calls, "Open \\\\.\\PhysicalDrive2 read", 3),
            (Lines{"Open \\\\.\\PhysicalDrive2 read", "GET_DRIVE_LAYOUT_EX 18624",
                   "Close \\\\.\\PhysicalDrive2"}));
  // A missing drive costs one failed open and does not end the scan, as numbers may have gaps.
  EXPECT_EQ(Slice(requests.Calls, "Open \\\\.\\PhysicalDrive3", 2),
            (Lines{"Open \\\\.\\PhysicalDrive3 none: not found",
                   "Open \\\\.\\PhysicalDrive4 none: not found"}));
  for (const std::string& call : requests.Calls) {
    EXPECT_EQ(call.find("write"), std::string::npos) << "a scan asks for no write access: " << call;
  }
}

// The disk attributes request says whether a fixed disk is read-only; a system that does not
// answer it (before Windows 7, Wine) has none.
TEST_F(WindowsDiskDevicesTest, TheDiskAttributesSayWhetherAFixedDiskIsReadOnly) {
  // Lays out the 16-byte answer with its 64-bit flags at offset 8. Flag 0x2 is read-only and 0x1
  // is offline.
  const auto attributes = [](std::uint64_t bits) {
    std::vector<std::uint8_t> answer(16, 0);
    std::memcpy(answer.data() + 8, &bits, sizeof bits);
    return answer;
  };
  constexpr std::uint32_t kGetDiskAttributes = 0x000700F0;
  AddDrive(0, FixedMedia, GptLayout(1), "SSD").Answers[kGetDiskAttributes] = attributes(0x2);
  AddDrive(1, FixedMedia, GptLayout(1), "HDD").Answers[kGetDiskAttributes] = attributes(0x1);
  AddDrive(2, FixedMedia, GptLayout(1), "Old");
  EXPECT_TRUE(Disk().IsReadOnly(0));
  EXPECT_FALSE(Disk().IsReadOnly(1));  // offline, but writable
  EXPECT_FALSE(Disk().IsReadOnly(2));
  // The drive without the attributes answer is still a known fixed disk, so the false above does
  // not come from a drive that failed altogether.
  EXPECT_EQ(Disk().GetMediaType(2), kMediaTypeFixed);
}

TEST_F(WindowsDiskDevicesTest, ALayoutWriteIsFollowedByThePropertiesUpdateOnTheSameHandle) {
  AddDrive(0, FixedMedia, GptLayout(3), "SSD");

  ASSERT_TRUE(Disk().SetGptPartitionType(0, 2, kRapidStart));

  // The layout is read and its handle closed before the drive is opened again for writing. The
  // update has to come after the write and before the close, as it makes the system take up the
  // new table.
  EXPECT_THAT(
      requests.Calls,
      ElementsAre("Open \\\\.\\PhysicalDrive0 read", "GET_DRIVE_LAYOUT_EX 18624",
                  "Close \\\\.\\PhysicalDrive0", "Open \\\\.\\PhysicalDrive0 read+write",
                  "SET_DRIVE_LAYOUT_EX", "UPDATE_PROPERTIES", "Close \\\\.\\PhysicalDrive0"));
  const std::optional<DriveLayout> written =
      LayoutFromBytes(requests.Inputs[IOCTL_DISK_SET_DRIVE_LAYOUT_EX].at(0));
  ASSERT_TRUE(written.has_value());
  // Starts from the layout before the edit, so that the comparison below also shows that the other
  // two partitions went back unchanged. Partition 2 is Entries[1].
  DriveLayout expected = GptLayout(3);
  expected.Entries[1].Gpt.PartitionType = kRapidStart;
  // The new id cannot be known beforehand, so it is taken from what was written; the next check
  // makes sure that it is not the old one.
  expected.Entries[1].Gpt.PartitionId = written->Entries[1].Gpt.PartitionId;  // a fresh one
  EXPECT_NE(expected.Entries[1].Gpt.PartitionId, GptLayout(3).Entries[1].Gpt.PartitionId);
  EXPECT_EQ(written->Entries, expected.Entries);
  EXPECT_EQ(written->GptMaxPartitionCount, 128u);
}

TEST_F(WindowsDiskDevicesTest, ARefusedLayoutWriteAsksForNoPropertiesUpdate) {
  AddDrive(0, FixedMedia, GptLayout(1), "SSD").Refused = {IOCTL_DISK_SET_DRIVE_LAYOUT_EX};

  // Calls the adapter directly, so the log holds this write alone, without the layout read that a
  // type change through TDisk makes first.
  EXPECT_EQ(devices.WriteLayout(devices.DrivePath(0), GptLayout(1)), DeviceWrite::Refused);

  EXPECT_THAT(requests.Calls, ElementsAre("Open \\\\.\\PhysicalDrive0 read+write",
                                          "SET_DRIVE_LAYOUT_EX", "Close \\\\.\\PhysicalDrive0"));
}

TEST_F(WindowsDiskDevicesTest, AnOlderSystemsTypeEditGoesToThePartitionsVolume) {
  AddDrive(0, FixedMedia, MbrLayout(0x07), "HDD");
  // Both paths name the same offset, 0x100000 or 1 MiB, where the partition starts. Only the
  // device number answer tells them apart: this one lies on drive 1.
  const std::string other = "\\\\?\\storage#volume#{x}#0000000000100000#{53f5630d}";
  const std::string own = "\\\\?\\storage#volume#{y}#0000000000100000#{53f5630d}";
  AddVolume(other, 1, 1);
  AddVolume(own, 0, 1);
  // The wrong volume is listed first, so taking the first in the list would fail the test.
  requests.Interfaces[kVolumeInterfaceClass.ToString()] = {other, own};

  ASSERT_TRUE(Disk().SetMbrPartitionType(0, 1, 0x84));
  EXPECT_THAT(Slice(requests.Calls, "Open " + own + " read+write", 3),
              ElementsAre("Open " + own + " read+write", "SET_PARTITION_INFO_EX", "Close " + own));
  EXPECT_EQ(Slice(requests.Calls, "Open " + other + " read+write", 1), Lines{})
      << "only the partition's own volume is opened for writing";

  // A partition of the hibernation type is no mounted volume any more: the
  // removal finds it among the hidden volumes.
  const std::string hidden = "\\\\?\\storage#hiddenvolume#{y}#{7f108a28}";
  AddVolume(hidden, 0, 1);
  // The partition's own volume leaves the mounted ones, as it would after the type change, and
  // only the hidden class still leads to it.
  requests.Interfaces[kVolumeInterfaceClass.ToString()] = {other};
  requests.Interfaces[kHiddenVolumeInterfaceClass.ToString()] = {hidden};
  // Only the calls are cleared. The inputs stay, which is why both edits are found in `sent`
  // further down.
  requests.Calls.clear();
  ASSERT_TRUE(Disk().DeletePartition(0, 1));
  // The first class asked for is that of the mounted volumes; the hidden ones come after it.
  EXPECT_THAT(Slice(requests.Calls, "InterfacePaths", 1),
              ElementsAre("InterfacePaths " + kVolumeInterfaceClass.ToString()));
  EXPECT_THAT(
      Slice(requests.Calls, "Open " + hidden + " read+write", 3),
      ElementsAre("Open " + hidden + " read+write", "SET_PARTITION_INFO_EX", "Close " + hidden));
  EXPECT_THAT(Slice(requests.Calls, "InterfacePaths " + kHiddenVolumeInterfaceClass.ToString(), 1),
              ElementsAre("InterfacePaths " + kHiddenVolumeInterfaceClass.ToString()));
  // Both edits send one whole SET_PARTITION_INFORMATION_EX, never more bytes than it has.
  const std::vector<Bytes>& sent = requests.Inputs[IOCTL_DISK_SET_PARTITION_INFO_EX];
  // Stops here unless there are two, since the checks below index both.
  ASSERT_EQ(sent.size(), 2u);
  SET_PARTITION_INFORMATION_EX mark{};
  mark.PartitionStyle = PARTITION_STYLE_MBR;
  mark.Mbr.PartitionType = 0x84;
  EXPECT_EQ(sent[0], BytesOf(mark));
  // A deletion is all zeros: style 0 is MBR, and partition type 0 marks a slot as unused.
  EXPECT_EQ(sent[1], BytesOf(SET_PARTITION_INFORMATION_EX{}));
}

TEST_F(WindowsDiskDevicesTest, APathDeniedForWritingIsStillReadButNeverWritten) {
  // As for a program without administrator rights: the drive opens for reading only.
  AddDrive(0, FixedMedia, GptLayout(2), "SSD").DeniedAccess = GENERIC_WRITE;
  AddVolume("\\\\?\\C:", 0, 1);
  // Denies only opens that ask for writing, so the volume still answers the queries that find its
  // drive letter.
  requests.At("\\\\?\\C:").DeniedAccess = GENERIC_WRITE;

  DiskInfo info;
  ASSERT_TRUE(Disk().ReadDiskInfo(info, 0));
  EXPECT_FALSE(Disk().SetGptPartitionType(0, 1, kRapidStart));
  PartitionInfoUpdate update;
  update.MbrPartitionType = 0x84;
  EXPECT_FALSE(devices.WritePartitionInfo("\\\\?\\C:", update));

  EXPECT_EQ(requests.Calls.back(), "Open \\\\?\\C: read+write: access denied");
  // The two refused opens stand next to each other: after the first, the type change neither tries
  // again nor sends anything to the drive.
  EXPECT_THAT(Slice(requests.Calls, "Open \\\\.\\PhysicalDrive0 read+write", 2),
              ElementsAre("Open \\\\.\\PhysicalDrive0 read+write: access denied",
                          "Open \\\\?\\C: read+write: access denied"));
  // The inputs show the same from the other side: neither kind of write reached a device.
  EXPECT_TRUE(requests.Inputs[IOCTL_DISK_SET_DRIVE_LAYOUT_EX].empty());
  EXPECT_TRUE(requests.Inputs[IOCTL_DISK_SET_PARTITION_INFO_EX].empty());
  for (const std::string& line : TDebugConsole::GetInstance(false).PendingLines()) {
    EXPECT_EQ(line.find("FileName="), std::string::npos) << "no write was sent: " << line;
  }
}

TEST_F(WindowsDiskDevicesTest, TheLayoutBufferGrowsWhileTheSystemSaysItIsTooSmall) {
  // The system may use either error for a short buffer, and both must lead to a larger one.
  const std::uint32_t tooSmall[] = {ERROR_INSUFFICIENT_BUFFER, ERROR_MORE_DATA};
  for (const std::uint32_t error : tooSmall) {
    SCOPED_TRACE(error);
    requests.Calls.clear();
    AddDrive(0, FixedMedia, GptLayout(200), "SSD").TooSmallError = error;

    const std::optional<DriveLayout> layout = devices.QueryLayout(devices.DrivePath(0));

    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->Entries.size(), 200u) << "every entry, none cut off";
    // 200 entries take 48 + 200 * 144 = 28848 bytes. That is more than the first 18624 and fits in
    // twice as many, 37248, so the second request succeeds, on the handle already open.
    EXPECT_THAT(requests.Calls,
                ElementsAre("Open \\\\.\\PhysicalDrive0 read", "GET_DRIVE_LAYOUT_EX 18624",
                            "GET_DRIVE_LAYOUT_EX 37248", "Close \\\\.\\PhysicalDrive0"));
  }
}

TEST_F(WindowsDiskDevicesTest, ALayoutReadEndsWithNothingWhenItCannotBeHadWhole) {
  struct Case {
    const char* Name;
    std::size_t Entries;
    std::vector<std::uint32_t> Refused;
    std::size_t Requests;
  };
  // A refusal is no reason to try a larger buffer, so one request is all. 20000 entries take 48 +
  // 20000 * 144 = 2880048 bytes, while 18624 doubled seven times is 2383872: the eighth request is
  // still too small, and the adapter gives up.
  const Case cases[] = {
      {"refused at once", 4, {IOCTL_DISK_GET_DRIVE_LAYOUT_EX}, 1},
      {"larger than any buffer the adapter offers", 20000, {}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    requests.Calls.clear();
    // Set in both cases, as the drive is the same one and would otherwise keep the refusal of the
    // first.
    AddDrive(0, FixedMedia, GptLayout(c.Entries), "SSD").Refused = c.Refused;

    EXPECT_FALSE(devices.QueryLayout(devices.DrivePath(0)).has_value());

    std::size_t sent = 0;
    for (const std::string& call : requests.Calls)
      sent += call.rfind("GET_DRIVE_LAYOUT_EX", 0) == 0;
    EXPECT_EQ(sent, c.Requests);
  }
}

// The real seam on Wine: a drive that does not exist does not open, and the
// volume interface class can be listed.
TEST(SystemDeviceRequests, AMissingDriveDoesNotOpenAndVolumesCanBeListed) {
  SystemDeviceRequests system;
  WindowsDiskDevices devices(system);
  // Access 0 is enough to ask for a device number, so the open fails because the drive is missing
  // and not for want of rights. The test counts on there being no drive 63.
  EXPECT_FALSE(system.Open(devices.DrivePath(63), 0, FILE_SHARE_READ | FILE_SHARE_WRITE));
  EXPECT_FALSE(devices.QueryLayout(devices.DrivePath(63)).has_value());
  // The list may be empty; what counts is that the system could be asked for it.
  EXPECT_TRUE(system.InterfacePaths(kVolumeInterfaceClass).has_value());
  EXPECT_NE(devices.NewGuid(), devices.NewGuid());
}

}  // namespace
}  // namespace hibernest
