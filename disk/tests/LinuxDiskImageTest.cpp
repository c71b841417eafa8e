// TDisk on Linux reads what sfdisk reports, its edits pass sfdisk and sgdisk, and edits it cannot
// make leave the image as it was. Proved on sparse images made by sfdisk (as root also via loop).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <memory>

#include "diag/DebugConsole.h"
#include "disk/Disk.h"
#include "disk/tests/DiskImages.h"
#include "disk/tests/RefusedEdit.h"
#include "platform/linux/FdiskTable.h"
#include "platform/linux/LinuxDiskDevices.h"
#include "platform/tests/SysfsTree.h"

namespace hibernest {
namespace {

using images::HasTool;
using images::ImageContent;
using images::Quoted;
using images::ReadBytes;
using images::ScratchFolder;
using images::Sfdisk;
using images::SfdiskJson;
using images::SfdiskPartition;
using images::SfdiskTable;
using images::Shell;
using images::VerifyProblems;

// Dereferenced without a check while the program starts, so `kRapidStartGptType` has to be text
// that `Guid::Parse` accepts.
const Guid kRapidStart = *Guid::Parse(kRapidStartGptType);

// Primary partitions 1, 2 and 4, an extended container in slot 3 with logical
// partitions 5 to 7, a boot flag and a hibernation partition.
const char* const kMbrScript =
    "label: dos\n"
    "label-id: 0x1234abcd\n"
    "start=2048, size=20480, type=7, bootable\n"
    "size=20480, type=83\n"
    "size=40960, type=f\n"
    "size=8192, type=84\n"
    "size=4096, type=83\n"
    "size=4096, type=82\n"
    "size=4096, type=c\n";

// 40 entries with varied types, names and attributes, and entry 40 left unused.
std::string ManyEntryGptScript(const std::string& image) {
  // Picked by `n % 4`, so entry 1 gets the second type and entry 4 the first. Neighbouring entries
  // therefore differ in type, and a read that is off by one entry shows up.
  const char* types[] = {
      "0FC63DAF-8483-4772-8E79-3D69D8477DE4", "EBD0A0A2-B9E5-4433-87C0-68B9B7D26599",
      "C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "E3C9E316-0B5C-4DB8-817D-F92DF00215AE"};
  std::string script =
      "label: gpt\nlabel-id: 6A8F3C1E-2B4D-4E5F-8A9B-0C1D2E3F4A5B\nfirst-lba: 2048\n";
  // Numbers run to 41 with 40 skipped, which gives 40 entries and one hole. The number stands in
  // each line as part of the device name, because sfdisk takes the slot from it. Entries of 1 MiB
  // each starting at 1 MiB fit into the 64 MiB image that `GptImage` makes.
  for (int n = 1; n <= 41; ++n) {
    if (n == 40) continue;
    script += image + std::to_string(n) + " : size=1M, type=" + types[n % 4];
    // Holds a two-byte and a three-byte UTF-8 character, so both longer branches of `Utf16` are
    // used.
    if (n == 3) script += ", name=\"Daten-\xC3\x84 \xE2\x82\xAC\"";  // "Daten-Ä €"
    // Fills all 36 units of a GPT name, so no terminating zero is left in the field.
    if (n == 5) script += ", name=\"a name of exactly thirty-six units!!\"";
    // Hits entries 7, 14, 21, 28 and 35. Entry 7 is also the one whose type is changed in the GPT
    // edit test, which thereby shows that attributes survive a retype.
    if (n % 7 == 0) script += ", attrs=\"RequiredPartition GUID:60,63\"";
    script += "\n";
  }
  return script;
}

// The UTF-16 form of UTF-8 text, for comparing names.
std::array<char16_t, 36> Utf16(const std::string& text) {
  // Zero-filled, so the units after a short name are compared as zeros too. Text past 36 units is
  // dropped.
  std::array<char16_t, 36> out{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size() && n < out.size();) {
    // The lead byte decides the length. The text must be well-formed UTF-8 without four-byte
    // characters, since anything from 0xE0 up is read as three bytes.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out[n++] = c;
      i += 1;
    } else if (c < 0xE0) {
      // For Ä, bytes C3 84: 0x03 shifted by 6 is 0xC0, and with 0x04 it makes 0xC4.
      out[n++] = static_cast<char16_t>(((c & 0x1F) << 6) | (text[i + 1] & 0x3F));
      i += 2;
    } else {
      // For €, bytes E2 82 AC: 0x2000, 0x80 and 0x2C together make 0x20AC.
      out[n++] = static_cast<char16_t>(((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) |
                                       (text[i + 2] & 0x3F));
      i += 3;
    }
  }
  return out;
}

// Compares sfdisk's own spelling of the type: lower-case hex without a prefix. The label is
// checked first because types on a GPT are GUIDs and no entry there is a container.
bool IsContainer(const SfdiskTable& table, const SfdiskPartition& p) {
  return table.Label == "dos" && (p.Type == "5" || p.Type == "f" || p.Type == "85");
}

// The record equals sfdisk's report, extended containers left out.
void ExpectSameAsSfdisk(const DiskInfo& info, const SfdiskTable& table) {
  // Any label other than "gpt" is expected as MBR, so a disk without a table cannot be checked
  // with this function.
  EXPECT_EQ(info.PartitionStyle, table.Label == "gpt" ? PartitionStyleGpt : PartitionStyleMbr);
  std::vector<SfdiskPartition> partitions;
  for (const SfdiskPartition& p : table.Partitions) {
    if (!IsContainer(table, p)) partitions.push_back(p);
  }
  // Must stop here on a mismatch, because the loop below indexes `info.Partitions` by the expected
  // count. It leaves only this function; the calling test runs on.
  ASSERT_EQ(info.PartCount, static_cast<std::int32_t>(partitions.size()));
  // Paired by position, not by number: with entry 40 unused, index 39 holds partition 41 and its
  // number is checked as such.
  for (std::size_t i = 0; i < partitions.size(); ++i) {
    const SfdiskPartition& expected = partitions[i];
    const PartInfo& part = info.Partitions[i];
    SCOPED_TRACE("partition " + std::to_string(expected.Number));
    EXPECT_EQ(part.DiskNum, info.DiskNum);
    EXPECT_EQ(part.PartNum, expected.Number);
    EXPECT_EQ(part.PartDriveLetter, ' ');
    // sfdisk counts in sectors of the table's own size and the record in bytes. A start of 2048 is
    // 1048576 with 512-byte sectors but 8388608 with 4096-byte ones.
    EXPECT_EQ(part.PartOffset, static_cast<std::int64_t>(expected.Start * table.SectorSize));
    EXPECT_EQ(part.PartLen, static_cast<std::int64_t>(expected.Size * table.SectorSize));
    if (table.Label == "gpt") {
      // `Guid::Parse` gives an optional, and an empty one equals no GUID, so unreadable text from
      // sfdisk fails the comparison instead of passing unnoticed.
      EXPECT_EQ(part.PartTypeGuid, Guid::Parse(expected.Type));
      EXPECT_EQ(part.PartGuid, Guid::Parse(expected.Uuid));
      EXPECT_EQ(part.PartAttributes, images::ParseGptAttrs(expected.Attrs));
      EXPECT_EQ(part.PartName, Utf16(expected.Name));
    } else {
      // Read as base 16: "f" is 15 and "84" is 132.
      EXPECT_EQ(part.PartId, std::stoi(expected.Type, nullptr, 16));
      EXPECT_EQ(part.PartBootable != 0, expected.Bootable);
    }
  }
}

// A loop device over an image, detached again in every case.
class LoopDevice {
 public:
  // `sectorSize` 0: the image's default of 512 bytes.
  explicit LoopDevice(const std::string& image, int sectorSize = 0) {
    const std::string sector = sectorSize != 0 ? "-b " + std::to_string(sectorSize) + " " : "";
    const auto attached = Shell("losetup " + sector + "-f --show " + Quoted(image));
    // A failed attach leaves `Path_` empty. Callers must test `Path()` and skip, and the
    // destructor then has nothing to undo.
    if (attached.Exit != 0) return;
    // `losetup --show` prints the chosen device followed by a newline, which must not get into the
    // path.
    Path_ = attached.Output.substr(0, attached.Output.find('\n'));
    Shell("partx -d " + Quoted(Path_));  // partitions an earlier user of the device left
  }
  // The kernel keeps partitions added by hand past the detach: they go first.
  ~LoopDevice() {
    if (Path_.empty()) return;
    Shell("partx -d " + Quoted(Path_));
    Shell("losetup -d " + Quoted(Path_));
  }
  const std::string& Path() const { return Path_; }
  // The last path component, such as "loop3" from "/dev/loop3", which is the device's folder name
  // under /sys/block. Meaningful only while `Path_` is set.
  std::string Name() const { return Path_.substr(Path_.find_last_of('/') + 1); }
  // The partitions the kernel knows, as "number:start:size" in 512-byte sectors.
  std::vector<std::string> KernelPartitions() const {
    // Built by probing numbers 1 to 16 in sysfs, so the result is in ascending order and numbers
    // without a readable start are left out. The first partition of `kMbrScript` gives
    // "1:2048:20480".
    std::vector<std::string> found;
    for (int n = 1; n <= 16; ++n) {
      const std::string folder = "/sys/block/" + Name() + "/" + Name() + "p" + std::to_string(n);
      const std::string start = ReadBytes(folder + "/start");
      if (start.empty()) continue;
      const std::string size = ReadBytes(folder + "/size");
      found.push_back(std::to_string(n) + ":" + start.substr(0, start.find('\n')) + ":" +
                      size.substr(0, size.find('\n')));
    }
    return found;
  }

 private:
  // The device node, or empty when nothing was attached.
  std::string Path_;
};

// Gives each test a scratch folder and a `TDisk` bound to named images. `TDisk` is one shared
// instance, so it is released and made again whenever the drives change, and released once more
// after the test.
class LinuxDiskImageTest : public ::testing::Test {
 protected:
  // A skip here keeps the test body from running, while `TearDown` still does.
  void SetUp() override {
    for (const char* tool : {"sfdisk", "sgdisk", "truncate"}) {
      if (!HasTool(tool)) GTEST_SKIP() << tool << " is not installed";
    }
  }
  void TearDown() override {
    TDisk::ReleaseInstance();
    TDebugConsole::ReleaseInstance();
  }

  // TDisk on exactly these drives (never the machine's own list).
  TDisk& DiskOn(std::vector<ListedDrive> drives) {
    // An empty list makes `LinuxDiskDevices` take the machine's default drives, and the edits of
    // these tests would then go to real disks.
    if (drives.empty()) throw std::logic_error("the tests always name their drives");
    // The old instance goes first, since the next line destroys the devices object it was made
    // with. A `TDisk&` from an earlier call is not to be used after this.
    TDisk::ReleaseInstance();
    devices = std::make_unique<LinuxDiskDevices>(std::move(drives));
    return TDisk::GetInstance(*devices);
  }
  // The image becomes drive 0 and is listed as fixed, which is why the tests pass 0 as the drive
  // number.
  TDisk& DiskOn(const std::string& image) { return DiskOn({{image, false}}); }

  // Partitions are numbered 1 to 7 without a gap, so the vector index in sfdisk's report is the
  // number minus one. Tests that edit expected tables count on this.
  std::string MbrImage() {
    const std::string image = folder.Image("mbr.img", 64);
    EXPECT_TRUE(Sfdisk(image, kMbrScript));
    return image;
  }
  // The index is the number minus one only up to partition 39; partition 41 is the last element.
  std::string GptImage() {
    const std::string image = folder.Image("gpt.img", 64);
    std::string output;
    EXPECT_TRUE(Sfdisk(image, ManyEntryGptScript(image), &output)) << output;
    return image;
  }

  // Declared before `devices` and so destroyed after it: the images outlast the object that works
  // on them.
  ScratchFolder folder;
  std::unique_ptr<LinuxDiskDevices> devices;
};

TEST_F(LinuxDiskImageTest, ReadsWhatSfdiskReports) {
  struct Case {
    const char* what;
    std::function<std::string()> make;
  };
  // Images are made by a function so that each is created only when its case runs and its failures
  // carry the case's trace.
  const Case cases[] = {
      {"MBR with primary, extended and logical partitions", [&] { return MbrImage(); }},
      {"GPT with many entries", [&] { return GptImage(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string image = c.make();
    const std::optional<SfdiskTable> expected = SfdiskJson(image);
    ASSERT_TRUE(expected);
    DiskInfo info;
    ASSERT_TRUE(DiskOn(image).ReadDiskInfo(info, 0));
    EXPECT_EQ(info.DiskNum, 0);
    ExpectSameAsSfdisk(info, *expected);
  }
}

TEST_F(LinuxDiskImageTest, AnImageIsReadWithTheSectorSizeItsGptWasMadeWith) {
  if (::geteuid() != 0 || !HasTool("losetup") || !HasTool("partx")) {
    GTEST_SKIP() << "needs root, losetup and partx";
  }
  // Only a device of 4096-byte sectors lets sfdisk make such a table.
  const std::string image = folder.Image("gpt4k.img", 64);
  std::optional<SfdiskTable> expected;
  {
    // The inner scope detaches the device before the image is read as a plain file. The device's
    // sector size is gone by then, so the reader has to find 4096 from the table itself.
    LoopDevice loop(image, 4096);
    if (loop.Path().empty()) GTEST_SKIP() << "no loop device to be had";
    ASSERT_TRUE(Sfdisk(loop.Path(), "label: gpt\nsize=4M\nsize=8M, name=second\nsize=4M\n"));
    expected = SfdiskJson(loop.Path());
  }
  ASSERT_TRUE(expected);
  // Without this the test could pass on an ordinary 512-byte table and prove nothing.
  ASSERT_EQ(expected->SectorSize, 4096u);
  DiskInfo info;
  ASSERT_TRUE(DiskOn(image).ReadDiskInfo(info, 0));
  ExpectSameAsSfdisk(info, *expected);
}

TEST_F(LinuxDiskImageTest, LayoutCarriesTheDiskIdentityAndTheContainer) {
  const std::string mbr = MbrImage();
  const std::optional<DriveLayout> layout = DiskOn(mbr).QueryLayout(mbr);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->MbrSignature, 0x1234abcdu);
  // Three primaries, the container and three logical partitions.
  ASSERT_EQ(layout->Entries.size(), 7u);
  // The container shows as an entry without a number, in its table position.
  const PartitionEntry& container = layout->Entries[2];
  EXPECT_EQ(container.PartitionNumber, 0);
  EXPECT_EQ(container.Mbr.PartitionType, 0x0F);
  // The container follows two partitions of 20480 sectors: 2048 + 40960 = 43008 sectors, or
  // 22020096 bytes.
  EXPECT_EQ(container.StartingOffset, (2048 + 2 * 20480) * 512);

  const std::string gpt = GptImage();
  const std::optional<DriveLayout> gptLayout = DiskOn(gpt).QueryLayout(gpt);
  ASSERT_TRUE(gptLayout);
  EXPECT_EQ(gptLayout->GptDiskId, Guid::Parse("6A8F3C1E-2B4D-4E5F-8A9B-0C1D2E3F4A5B"));
  // The table's capacity, not its use: only 40 of the 128 slots are filled.
  EXPECT_EQ(gptLayout->GptMaxPartitionCount, 128u);
  EXPECT_EQ(gptLayout->Entries.back().PartitionNumber, 41);
}

TEST_F(LinuxDiskImageTest, DrivesAreTheOnesListedInTheirOrder) {
  const std::string raw = folder.Image("blank disk.img", 16);
  const std::string stick = folder.Image("stick.img", 16);
  // The third file is never created. It still takes its place in the list, and drive 2 has to
  // answer just like a number outside the list.
  TDisk& disk = DiskOn({{raw, false}, {stick, true}, {folder.Path() + "/gone.img", false}});

  EXPECT_EQ(disk.GetDeviceType(0), kDeviceTypeDisk);
  EXPECT_EQ(disk.GetMediaType(0), kMediaTypeFixed);
  EXPECT_EQ(disk.GetProductId(0), "blank disk.img");
  EXPECT_EQ(disk.GetDeviceType(1), kDeviceTypeDisk);
  EXPECT_EQ(disk.GetMediaType(1), kMediaTypeRemovable);
  EXPECT_EQ(disk.GetProductId(1), "stick.img");
  for (std::int32_t missing : {2, 3, -1}) {  // a listed file that is not there, past the end
    SCOPED_TRACE(missing);
    EXPECT_EQ(disk.GetDeviceType(missing), kDeviceTypeUnknown);
    EXPECT_EQ(disk.GetMediaType(missing), kMediaTypeUnknown);
    EXPECT_EQ(disk.GetProductId(missing), "");
  }
  EXPECT_EQ(disk.FindDriveLetter(0, 1), ' ');

  DiskInfo info;
  // A blank disk is a successful read with style Raw, unlike a damaged GPT, where the read fails.
  ASSERT_TRUE(disk.ReadDiskInfo(info, 0));  // no partition table at all
  EXPECT_EQ(info.PartitionStyle, PartitionStyleRaw);
  EXPECT_EQ(info.PartCount, 0);
}

TEST_F(LinuxDiskImageTest, AGptWithBothHeadersDamagedIsUnreadable) {
  const std::string image = folder.Image("damaged.img", 32);
  ASSERT_TRUE(Sfdisk(image, "label: gpt\nsize=4M\nsize=4M\n"));
  // 32 MiB are 65536 sectors of 512 bytes, so the last is 65535. The backup GPT header is there
  // and the primary one in sector 1.
  const std::string last = std::to_string(32 * 2048 - 1);
  // `conv=notrunc` keeps the rest of the file; without it dd would cut the image off after the
  // written sector.
  Shell("dd if=/dev/zero of=" + Quoted(image) + " bs=512 seek=1 count=1 conv=notrunc");
  Shell("dd if=/dev/zero of=" + Quoted(image) + " bs=512 seek=" + last + " count=1 conv=notrunc");
  // What libfdisk alone makes of it: an MBR disk with one protective partition.
  const std::optional<SfdiskTable> seen = SfdiskJson(image);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->Label, "dos");
  ASSERT_EQ(seen->Partitions.size(), 1u);
  EXPECT_EQ(seen->Partitions[0].Type, "ee");

  DiskInfo info;
  // Marker values, to show that a failed read leaves the caller's record untouched.
  info.DiskNum = 42;
  info.PartCount = 9;
  EXPECT_FALSE(DiskOn(image).ReadDiskInfo(info, 0));
  EXPECT_EQ(info.DiskNum, 42);
  EXPECT_EQ(info.PartCount, 9);
}

TEST_F(LinuxDiskImageTest, AGptWithOneGoodHeaderIsRead) {
  const std::string image = folder.Image("primary-damaged.img", 32);
  ASSERT_TRUE(Sfdisk(image, "label: gpt\nsize=4M\nsize=4M\n"));
  // Taken before the damage, so the expected table comes from an intact GPT. Only sector 1 is then
  // zeroed, and the backup header at the end remains.
  const std::optional<SfdiskTable> before = SfdiskJson(image);
  Shell("dd if=/dev/zero of=" + Quoted(image) + " bs=512 seek=1 count=1 conv=notrunc");
  DiskInfo info;
  ASSERT_TRUE(DiskOn(image).ReadDiskInfo(info, 0));
  ExpectSameAsSfdisk(info, *before);
}

TEST_F(LinuxDiskImageTest, MbrEditsPassBothToolsAndReadBack) {
  const std::string image = MbrImage();
  TDisk& disk = DiskOn(image);
  // The expected results below are derived from this report by hand, so a change that nobody asked
  // for shows as a difference.
  const SfdiskTable before = *SfdiskJson(image);

  ASSERT_TRUE(disk.SetMbrPartitionType(0, 6, kRapidStartMbrType));  // a logical partition
  ASSERT_TRUE(disk.SetMbrPartitionType(0, 2, 0x0C));                // a primary one
  EXPECT_EQ(VerifyProblems(image), "");
  SfdiskTable expected = before;
  // Index 5 is partition 6.
  expected.Partitions[5].Type = "84";
  expected.Partitions[1].Type = "c";
  DiskInfo info;
  ASSERT_TRUE(disk.ReadDiskInfo(info, 0));
  // Two checks: against the table worked out by hand, which shows that nothing else moved, and
  // against a fresh sfdisk report, which shows that both readers agree on what was written.
  ExpectSameAsSfdisk(info, expected);
  ExpectSameAsSfdisk(info, *SfdiskJson(image));

  // Removing logical partition 5 moves 6 and 7 down, as the kernel numbers them.
  ASSERT_TRUE(disk.DeletePartition(0, 5));
  ASSERT_TRUE(disk.DeletePartition(0, 1));
  EXPECT_EQ(VerifyProblems(image), "");
  // The later element goes first so that the earlier index stays right. Partitions 2, 3, 4, 6 and
  // 7 are left, so indexes 3 and 4 are the old 6 and 7. Primary slots keep their numbers although
  // 1 is now empty.
  expected.Partitions.erase(expected.Partitions.begin() + 4);
  expected.Partitions.erase(expected.Partitions.begin());
  expected.Partitions[3].Number = 5;
  expected.Partitions[4].Number = 6;
  ASSERT_TRUE(disk.ReadDiskInfo(info, 0));
  ExpectSameAsSfdisk(info, expected);
  ExpectSameAsSfdisk(info, *SfdiskJson(image));
}

TEST_F(LinuxDiskImageTest, GptEditsPassBothToolsAndReadBack) {
  const std::string image = GptImage();
  TDisk& disk = DiskOn(image);
  const SfdiskTable before = *SfdiskJson(image);

  ASSERT_TRUE(disk.SetGptPartitionType(0, 7, kRapidStart));
  // Kept between two identical edits, so the unique GUID can be compared before, after one edit
  // and after two.
  const SfdiskTable once = *SfdiskJson(image);
  ASSERT_TRUE(disk.SetGptPartitionType(0, 7, kRapidStart));
  EXPECT_EQ(VerifyProblems(image), "");
  const SfdiskTable twice = *SfdiskJson(image);
  // A fresh unique GUID each time, the type set, everything else as it was.
  EXPECT_NE(once.Partitions[6].Uuid, before.Partitions[6].Uuid);
  EXPECT_NE(twice.Partitions[6].Uuid, once.Partitions[6].Uuid);
  SfdiskTable expected = before;
  expected.Partitions[6].Type = "D3BFE2DE-3DAF-11DF-BA40-E3A556D89593";
  // The new GUID cannot be predicted, so it is copied from the report. That it changed is checked
  // just above.
  expected.Partitions[6].Uuid = twice.Partitions[6].Uuid;
  DiskInfo info;
  ASSERT_TRUE(disk.ReadDiskInfo(info, 0));
  ExpectSameAsSfdisk(info, expected);
  ExpectSameAsSfdisk(info, twice);
  EXPECT_EQ(twice.Id, before.Id);

  // Entries keep their numbers when another one goes.
  ASSERT_TRUE(disk.DeleteLayoutEntry(0, 3));
  ASSERT_TRUE(disk.DeleteLayoutEntry(0, 41));
  EXPECT_EQ(VerifyProblems(image), "");
  // The last element is partition 41 and index 2 is partition 3. Nothing is renumbered afterwards,
  // unlike logical partitions on an MBR.
  expected.Partitions.erase(expected.Partitions.end() - 1);
  expected.Partitions.erase(expected.Partitions.begin() + 2);
  ASSERT_TRUE(disk.ReadDiskInfo(info, 0));
  ExpectSameAsSfdisk(info, expected);
  ExpectSameAsSfdisk(info, *SfdiskJson(image));
}

TEST_F(LinuxDiskImageTest, EditsThatCannotBeMadeLeaveTheImageByteForByte) {
  const std::string mbr = MbrImage();
  const std::string gpt = GptImage();
  const std::string raw = folder.Image("raw.img", 16);
  const std::string damaged = folder.Image("damaged.img", 32);
  ASSERT_TRUE(Sfdisk(damaged, "label: gpt\nsize=4M\n"));
  Shell("dd if=/dev/zero of=" + Quoted(damaged) + " bs=512 seek=1 count=1 conv=notrunc");
  Shell("dd if=/dev/zero of=" + Quoted(damaged) + " bs=512 seek=" + std::to_string(32 * 2048 - 1) +
        " count=1 conv=notrunc");
  struct Case {
    const char* what;
    std::string image;
    std::function<bool(TDisk&)> edit;
  };
  // In the MBR image 3 is the container, and 8 and 9 lie past the last logical partition, 7. In
  // the GPT image 40 is the hole. The other numbers exist, so there the refusal comes from the
  // kind of edit or the kind of table.
  const Case cases[] = {
      {"retype the extended container", mbr,
       [](TDisk& d) { return d.SetMbrPartitionType(0, 3, 0x84); }},
      {"delete the extended container", mbr, [](TDisk& d) { return d.DeletePartition(0, 3); }},
      {"retype a logical partition that does not exist", mbr,
       [](TDisk& d) { return d.SetMbrPartitionType(0, 8, 0x84); }},
      {"delete an unused slot", mbr, [](TDisk& d) { return d.DeletePartition(0, 9); }},
      {"turn a partition into a container", mbr,
       [](TDisk& d) { return d.SetMbrPartitionType(0, 1, 0x05); }},
      {"GPT type on an MBR disk", mbr,
       [](TDisk& d) { return d.SetGptPartitionType(0, 1, kRapidStart); }},
      {"GPT entry removal on an MBR disk", mbr, [](TDisk& d) { return d.DeleteLayoutEntry(0, 1); }},
      {"GPT type of an unused entry", gpt,
       [](TDisk& d) { return d.SetGptPartitionType(0, 40, kRapidStart); }},
      {"remove an unused GPT entry", gpt, [](TDisk& d) { return d.DeleteLayoutEntry(0, 40); }},
      {"MBR type on a GPT disk", gpt, [](TDisk& d) { return d.SetMbrPartitionType(0, 1, 0x84); }},
      {"anything on a disk without a table", raw,
       [](TDisk& d) {
         // Each refused call returns false and lets the next one run, so all four are tried. One
         // that succeeds makes the whole result true and fails the case.
         return d.SetMbrPartitionType(0, 1, 0x84) || d.DeletePartition(0, 1) ||
                d.SetGptPartitionType(0, 1, kRapidStart) || d.DeleteLayoutEntry(0, 1);
       }},
      {"anything on a GPT whose headers are both damaged", damaged,
       [](TDisk& d) {
         return d.SetMbrPartitionType(0, 1, 0x84) || d.DeletePartition(0, 1) ||
                d.SetGptPartitionType(0, 1, kRapidStart) || d.DeleteLayoutEntry(0, 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Read anew for each case, as several cases share an image.
    const std::string bytes = ImageContent(c.image);
    EXPECT_FALSE(c.edit(DiskOn(c.image)));
    // Compared inside `EXPECT_TRUE` because `EXPECT_EQ` would print both images, megabytes of
    // bytes, on a failure.
    EXPECT_TRUE(ImageContent(c.image) == bytes);
  }
}

TEST_F(LinuxDiskImageTest, AWriteHoldsTheWholeDiskLock) {
  const std::string image = MbrImage();
  // A separate open of the file, because flock locks belong to the open file description. This is
  // what lets the probe collide with a lock taken in the same process.
  const int probe = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  {
    FdiskTable::Opened reading = FdiskTable::Open(image, FdiskTable::Access::ReadOnly);
    ASSERT_TRUE(reading.Table) << reading.Error;
    // `LOCK_NB` makes the call report a conflict instead of waiting. The probe's shared lock is
    // given back right after, or it would stand in the way of the writer's lock below.
    EXPECT_EQ(::flock(probe, LOCK_SH | LOCK_NB), 0);  // reading takes no lock
    ::flock(probe, LOCK_UN);
  }
  {
    FdiskTable::Opened writing = FdiskTable::Open(image, FdiskTable::Access::ReadWrite);
    ASSERT_TRUE(writing.Table) << writing.Error;
    // A shared lock is refused only by an exclusive one, so this proves the kind of lock as well
    // as its presence.
    EXPECT_NE(::flock(probe, LOCK_SH | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
  }
  // The lock has gone with the `writing` object at the end of its scope.
  EXPECT_EQ(::flock(probe, LOCK_SH | LOCK_NB), 0);
  ::close(probe);
}

TEST_F(LinuxDiskImageTest, TheWrapperNeverChangesAnUnusedSlotOrAContainer) {
  const std::string mbr = MbrImage();
  const std::string gpt = GptImage();
  // Only slot 1 is filled, which leaves 2 to 4 as empty primary slots. `kMbrScript` uses all four
  // and has none to offer.
  const std::string sparse = folder.Image("one-primary.img", 16);
  ASSERT_TRUE(Sfdisk(sparse, "label: dos\nsize=4M, type=83\n"));
  struct Case {
    const char* what;
    std::string image;
    std::function<FdiskResult(FdiskTable&)> edit;
  };
  // libfdisk itself would take a type or a name for an unused slot and write
  // a phantom entry.
  const Case cases[] = {
      {"type of an empty primary slot", sparse,
       [](FdiskTable& t) { return t.SetMbrType(2, 0x83); }},
      {"type past the last logical", mbr, [](FdiskTable& t) { return t.SetMbrType(8, 0x83); }},
      {"type of the container", mbr, [](FdiskTable& t) { return t.SetMbrType(3, 0x83); }},
      {"delete the container", mbr, [](FdiskTable& t) { return t.Delete(3); }},
      {"make a container", mbr, [](FdiskTable& t) { return t.SetMbrType(1, 0x0F); }},
      {"make a protective entry", mbr, [](FdiskTable& t) { return t.SetMbrType(1, 0xEE); }},
      {"GPT type on an MBR", mbr, [](FdiskTable& t) { return t.SetGptType(1, kRapidStart); }},
      {"type of an unused entry", gpt, [](FdiskTable& t) { return t.SetGptType(40, kRapidStart); }},
      {"name of an unused entry", gpt, [](FdiskTable& t) { return t.SetGptName(40, "x"); }},
      {"attributes of an unused entry", gpt,
       [](FdiskTable& t) { return t.SetGptAttributes(40, 1); }},
      {"identity of an unused entry", gpt,
       [](FdiskTable& t) { return t.SetGptUniqueGuid(40, kRapidStart); }},
      {"delete an unused entry", gpt, [](FdiskTable& t) { return t.Delete(40); }},
      {"the zero type", gpt, [](FdiskTable& t) { return t.SetGptType(1, Guid{}); }},
      {"MBR type on a GPT", gpt, [](FdiskTable& t) { return t.SetMbrType(1, 0x84); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    images::ExpectRefusedEditChangesNothing(c.image, c.edit);
  }
  // After all the refused edits the MBR still reads as seven entries, with the container and the
  // logical partitions told apart by flags.
  const std::optional<FdiskLabel> label = FdiskTable::Read(mbr);
  ASSERT_TRUE(label);
  EXPECT_EQ(label->Entries.size(), 7u);
  EXPECT_TRUE(label->Find(3)->IsContainer);
  EXPECT_TRUE(label->Find(5)->IsLogical);
}

TEST_F(LinuxDiskImageTest, OnABlockDeviceTheKernelIsToldPartitionByPartition) {
  if (::geteuid() != 0 || !HasTool("losetup") || !HasTool("partx")) {
    GTEST_SKIP() << "needs root, losetup and partx";
  }
  const std::string image = MbrImage();
  LoopDevice loop(image);
  if (loop.Path().empty()) GTEST_SKIP() << "no loop device to be had";
  // Adds the partitions one by one. If the kernel then does not show all seven, there is nothing
  // to compare and the test is skipped.
  Shell("partx -a " + Quoted(loop.Path()));
  if (loop.KernelPartitions().size() != 7) GTEST_SKIP() << "the kernel shows no loop partitions";

  // Partition 1 in use, mounted where the system allows it: a whole-table
  // re-read would then be refused, a partition-by-partition one is not.
  const std::string node = folder.Path() + "/p1";
  const std::string mountPoint = folder.Path() + "/mnt";
  // sysfs gives the device number as "major:minor" and a newline: "259:3" splits into 259 and 3.
  // The node is then made in the scratch folder, so no partition node in /dev is needed.
  const std::string dev = ReadBytes("/sys/block/" + loop.Name() + "/" + loop.Name() + "p1/dev");
  const std::string major = dev.substr(0, dev.find(':'));
  const std::string minor = dev.substr(dev.find(':') + 1, dev.find('\n') - dev.find(':') - 1);
  // The chain stops at the first step that fails. The edits are still tested without a mount, but
  // then nothing shows that a whole-table re-read would have been refused.
  const bool mounted = HasTool("mkfs.ext4") &&
                       Shell("mknod " + Quoted(node) + " b " + major + " " + minor).Exit == 0 &&
                       Shell("mkfs.ext4 -q " + Quoted(node)).Exit == 0 &&
                       Shell("mkdir -p " + Quoted(mountPoint) + " && mount " + Quoted(node) + " " +
                             Quoted(mountPoint))
                               .Exit == 0;

  if (!mounted) std::cout << "note: partition 1 could not be mounted here\n";

  TDisk& disk = DiskOn(loop.Path());
  EXPECT_EQ(disk.GetDeviceType(0), kDeviceTypeDisk);
  EXPECT_EQ(disk.GetMediaType(0), kMediaTypeFixed);
  // The name of the file behind the loop device, not the name of the device.
  EXPECT_EQ(disk.GetProductId(0), "mbr.img");
  // Results are only collected here and checked after the umount, so that a failure cannot leave
  // the partition mounted.
  const bool deleted = disk.DeletePartition(0, 5);
  const bool retyped = disk.SetMbrPartitionType(0, 2, kRapidStartMbrType);
  const std::string problem = devices->LastWriteProblem();
  // Read before `blockdev` is tried below, since a re-read that went through would replace the
  // very state to be checked.
  const std::vector<std::string> kernel = loop.KernelPartitions();
  // With partition 1 mounted the kernel refuses to re-read the whole table.
  const bool wholeRereadRefused =
      mounted && Shell("blockdev --rereadpt " + Quoted(loop.Path())).Exit != 0;
  if (mounted) Shell("umount " + Quoted(mountPoint));
  EXPECT_EQ(wholeRereadRefused, mounted);

  EXPECT_TRUE(deleted);
  EXPECT_TRUE(retyped);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(VerifyProblems(loop.Path()), "");
  // The kernel's partitions are the new table's: 5 gone, 6 and 7 now 5 and 6.
  const SfdiskTable table = *SfdiskJson(loop.Path());
  std::vector<std::string> expected;
  for (const SfdiskPartition& p : table.Partitions) {
    // The container, starting at sector 43008, is therefore expected as "3:43008:2" whatever size
    // its table entry gives.
    const std::uint64_t size = IsContainer(table, p) ? 2 : p.Size;  // the kernel shows 1 KiB
    expected.push_back(std::to_string(p.Number) + ":" + std::to_string(p.Start) + ":" +
                       std::to_string(size));
  }
  EXPECT_EQ(kernel, expected);
  DiskInfo info;
  ASSERT_TRUE(disk.ReadDiskInfo(info, 0));
  ExpectSameAsSfdisk(info, table);
}

// Only lists the drives of a made-up sysfs tree: no device node is opened.
TEST(LinuxDriveListTest, DefaultDrivesAreFixedInternalWholeDisksInTheDocumentedOrder) {
  // A tree of its own, so the result does not depend on the disks of the machine running the test.
  testing::SysfsTree sys;
  const char* present[] = {"sdaa",         "sdb",         "sda",   "nvme0n10", "nvme1n1", "nvme0n2",
                           "nvme0n1",      "nvme0c0n1",   "vda",   "xvda",     "hdb",     "mmcblk0",
                           "mmcblk0boot0", "mmcblk0rpmb", "loop0", "ram0",     "zram0",   "dm-0",
                           "md127",        "sr0",         "nbd0",  "sdc",      "fd0"};
  for (const char* name : present) sys.AddDisk({name});
  // A disk is left out when `hidden` reads 1. The 0 written for sdb shows that the value counts
  // and not merely the presence of the file.
  sys.Write("block/nvme0c0n1/hidden", "1\n");
  sys.Write("block/sdc/hidden", "1\n");
  sys.Write("block/sdb/hidden", "0\n");
  // Left out as well: a USB disk that reports fixed media, a USB stick, a card reader's card
  // and an SD card (which reports removable 0).
  testing::SysfsTree::Disk usbDisk{"sdd"};
  usbDisk.Device = testing::kUsbDevice;
  testing::SysfsTree::Disk usbStick{"sde"};
  usbStick.Device = testing::kUsbDevice;
  usbStick.Removable = "1";
  testing::SysfsTree::Disk cardReader{"sdf"};
  cardReader.Removable = "1";
  testing::SysfsTree::Disk sdCard{"mmcblk1"};
  // The "SD" written to this device's type file below is what sets the card apart from mmcblk0,
  // which stays in the list.
  sdCard.Device = "platform/sdhci/mmc_host/mmc1/mmc1:aaaa";
  sys.AddDisk(usbDisk).AddDisk(usbStick).AddDisk(cardReader).AddDisk(sdCard);
  sys.Write("devices/platform/sdhci/mmc_host/mmc1/mmc1:aaaa/type", "SD\n");

  // Numbers sort by value and shorter sd names come first: sdb before sdaa, nvme0n2 before
  // nvme0n10. The kinds follow one another as sd, nvme, vd, xvd, hd, mmcblk.
  const std::vector<std::string> expected = {
      "/dev/sda",     "/dev/sdb", "/dev/sdaa", "/dev/nvme0n1", "/dev/nvme0n2", "/dev/nvme0n10",
      "/dev/nvme1n1", "/dev/vda", "/dev/xvda", "/dev/hdb",     "/dev/mmcblk0"};
  std::vector<std::string> paths;
  for (const ListedDrive& drive : LinuxDiskDevices::DefaultDrives(sys.Root())) {
    EXPECT_FALSE(drive.Removable);
    paths.push_back(drive.Path);
  }
  EXPECT_EQ(paths, expected);
  // The adapter made without drives takes the same list from the root it is given.
  std::vector<std::string> adapterPaths;
  // An empty drive list means the default drives, the behaviour that `DiskOn` guards against.
  const LinuxDiskDevices adapter({}, sys.Root());
  for (const ListedDrive& drive : adapter.Drives()) {
    adapterPaths.push_back(drive.Path);
  }
  EXPECT_EQ(adapterPaths, expected);
}

}  // namespace
}  // namespace hibernest
