#pragma once

// Helpers of the image tests: a scratch folder, sparse image files laid out by
// sfdisk and sgdisk, and what those independent tools say about an image.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hibernest::images {

struct CommandResult {
  int Exit = -1;
  std::string Output;  // standard output and standard error together
};

// Runs a shell command line; the tests build every line from their own paths.
CommandResult Shell(const std::string& command);
bool HasTool(const std::string& name);
std::string Quoted(const std::string& text);
std::string ReadBytes(const std::string& path);
// Every byte of an image in short form (its size and its blocks that are not
// all zero): equal exactly when the images are byte for byte the same.
std::string ImageContent(const std::string& path);

// A folder of its own under the temporary folder, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& Path() const { return Path_; }
  // A sparse file of `megabytes` in the folder.
  std::string Image(const std::string& name, int megabytes) const;
  // Shell settings that give a program started from here runtime and temporary
  // folders of its own inside this folder: programs of tests that run side by
  // side then share neither their instance mark nor their script file.
  std::string ProgramEnvironment() const;

 private:
  std::string Path_;
};

// Lays out a table with an sfdisk script; false (with the tool's words in
// `output`) when sfdisk refuses it.
bool Sfdisk(const std::string& image, const std::string& script, std::string* output = nullptr,
            int sectorSize = 0);

struct SfdiskPartition {
  std::int32_t Number = 0;  // from the node name, the kernel's numbering
  std::uint64_t Start = 0;  // sectors
  std::uint64_t Size = 0;   // sectors
  std::string Type;         // hex byte on MBR ("83"), type GUID on GPT
  std::string Uuid;
  std::string Name;
  std::string Attrs;
  bool Bootable = false;
};

struct SfdiskTable {
  std::string Label;  // "dos" or "gpt"
  std::string Id;
  std::uint32_t SectorSize = 512;
  std::vector<SfdiskPartition> Partitions;
};

// What `sfdisk --json` reports; nothing when it finds no table.
std::optional<SfdiskTable> SfdiskJson(const std::string& image, int sectorSize = 0);
// The GPT attribute bits of sfdisk's attribute text ("RequiredPartition GUID:60,63").
std::uint64_t ParseGptAttrs(const std::string& text);

// Both tools find nothing wrong with the image's table; otherwise their words.
std::string VerifyProblems(const std::string& image);

// Detaches a loop device over `image` and waits until it is gone. A detach
// while someone holds the device (udev probes a device after a writer closed
// it) only takes effect when they let go, and a test's next look must not see
// it still there.
void DetachLoop(const std::string& device, const std::string& image);

// A loop device over a byte range of an image, detached when it goes; an empty
// path when none could be attached.
class Loop {
 public:
  Loop(const std::string& image, std::uint64_t offset, std::uint64_t length);
  ~Loop();
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;
  const std::string& Path() const { return Path_; }

 private:
  std::string Image_;
  std::string Path_;
};

// `losetup --associated` over the image, once at most `keep` loop devices are
// left over it or after a few seconds: a program's detach, like the tests'
// own, may wait for a prober to let go.
std::string LoopDevicesOver(const std::string& image, std::size_t keep);

}  // namespace hibernest::images
