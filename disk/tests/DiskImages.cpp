/*
 * Runs the command-line partition tools on sparse image files and turns what they print into
 * values that a test can compare. The tool calls go through Shell, which takes one command line
 * and gives back its exit code and text; paths enter that line through Quoted. SfdiskJson passes
 * the text to a small JSON reader and copies the resulting tree into plain structs. Scratch
 * folders and loop devices live as long as their objects, so a Loop over an image must be declared
 * after the ScratchFolder that holds it: it is then detached before the folder is removed.
 */
#include "disk/tests/DiskImages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <variant>

namespace hibernest::images {
namespace {

// Just enough JSON for sfdisk's output: objects, arrays, strings, numbers, booleans.
struct Json {
  // Null stands first, so a default Json is null.
  std::variant<std::nullptr_t, bool, double, std::string, std::vector<Json>,
               std::map<std::string, Json>>
      Value;

  // Null means either that the key is missing or that this value is no object. The pointer leads
  // into this tree and is good only as long as the root lives.
  const Json* Get(const std::string& key) const {
    const auto* object = std::get_if<std::map<std::string, Json>>(&Value);
    if (object == nullptr) return nullptr;
    const auto found = object->find(key);
    return found == object->end() ? nullptr : &found->second;
  }
  std::string Text() const {
    if (const auto* text = std::get_if<std::string>(&Value)) return *text;
    return {};
  }
  // A double holds whole numbers exactly up to 2^53, so sector counts below that survive the cast
  // back to an integer in SfdiskJson.
  double Number() const {
    if (const auto* number = std::get_if<double>(&Value)) return *number;
    return 0;
  }
  bool Flag() const {
    if (const auto* flag = std::get_if<bool>(&Value)) return *flag;
    return false;
  }
};

// A recursive descent reader: Read looks at one character and hands over to the method for that
// kind of value, which calls Read again for what is nested. It keeps a reference, so the text must
// outlive the reader. Text after the first complete value is not looked at.
class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : Text_(text) {}

  Json Read() {
    Skip();
    if (Pos_ >= Text_.size()) throw std::runtime_error("end of JSON");
    const char c = Text_[Pos_];
    if (c == '{') return Object();
    if (c == '[') return Array();
    if (c == '"') return Json{String()};
    if (Text_.compare(Pos_, 4, "true") == 0) return Pos_ += 4, Json{true};
    if (Text_.compare(Pos_, 5, "false") == 0) return Pos_ += 5, Json{false};
    if (Text_.compare(Pos_, 4, "null") == 0) return Pos_ += 4, Json{nullptr};
    // Whatever matched nothing above is taken as a number, and stod throws when it is none. For
    // "2048," it uses 4 characters, which leaves Pos_ on the comma for the caller's Take.
    std::size_t used = 0;
    const double number = std::stod(Text_.substr(Pos_), &used);
    Pos_ += used;
    return Json{number};
  }

 private:
  void Skip() {
    while (Pos_ < Text_.size() && std::isspace(static_cast<unsigned char>(Text_[Pos_]))) ++Pos_;
  }
  void Expect(char c) {
    Skip();
    if (Pos_ >= Text_.size() || Text_[Pos_] != c) throw std::runtime_error("bad JSON");
    ++Pos_;
  }
  // Moves on only when the character matches, so a false answer costs nothing. Object and Array
  // use it both to spot an empty pair of brackets and to go on after a comma.
  bool Take(char c) {
    Skip();
    if (Pos_ < Text_.size() && Text_[Pos_] == c) return ++Pos_, true;
    return false;
  }
  std::string String() {
    Expect('"');
    std::string out;
    while (Pos_ < Text_.size() && Text_[Pos_] != '"') {
      char c = Text_[Pos_++];
      // The character after a backslash is consumed here, so an escaped quote does not end the
      // loop. A quote, a backslash or a slash then stands for itself.
      if (c == '\\' && Pos_ < Text_.size()) {
        c = Text_[Pos_++];
        if (c == 'n') c = '\n';
        if (c == 't') c = '\t';
        if (c == 'u') {  // sfdisk writes non-ASCII as UTF-8; \u only for control characters
          c = static_cast<char>(std::stoi(Text_.substr(Pos_, 4), nullptr, 16));
          Pos_ += 4;
        }
      }
      out += c;
    }
    Expect('"');
    return out;
  }
  Json Object() {
    Expect('{');
    std::map<std::string, Json> members;
    if (!Take('}')) {
      do {
        Skip();
        std::string key = String();
        Expect(':');
        // A key that occurs twice keeps its last value.
        members[key] = Read();
      } while (Take(','));
      Expect('}');
    }
    return Json{std::move(members)};
  }
  Json Array() {
    Expect('[');
    std::vector<Json> items;
    if (!Take(']')) {
      do items.push_back(Read());
      while (Take(','));
      Expect(']');
    }
    return Json{std::move(items)};
  }

  const std::string& Text_;
  std::size_t Pos_ = 0;
};

}  // namespace

// Exit stays -1 when the pipe cannot be opened and is set to -1 when the shell was ended by a
// signal; a tool that is not installed shows as the shell's own 127.
CommandResult Shell(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer{};
  std::size_t got = 0;
  // The output is read to its end before pclose waits: a command that fills the pipe would
  // otherwise block and never exit.
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    result.Output.append(buffer.data(), got);
  }
  const int status = ::pclose(pipe);
  result.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool HasTool(const std::string& name) { return Shell("command -v " + name).Exit == 0; }

// Inside single quotes the shell treats nothing as special except the closing quote. A quote in
// the text therefore closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Opening at the end makes tellg the file's size. A file that cannot be opened and an empty one
// both give an empty string.
std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return {};
  std::string bytes(static_cast<std::size_t>(file.tellg()), '\0');
  file.seekg(0);
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  return bytes;
}

// Jumps from data range to data range, so a large sparse image costs little time. One non-zero
// block at 8192 in a file of 1 MiB gives "1048576;8192:" and the block's 4096 bytes. An image that
// cannot be opened gives an empty string, while an empty one gives "0;".
std::string ImageContent(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat info {};
  ::fstat(fd, &info);
  std::string content = std::to_string(info.st_size) + ";";
  std::array<char, 4096> block{};
  // SEEK_DATA returns -1 when no data follows, which ends the loop; an image that is one hole
  // yields its size alone.
  off_t data = ::lseek(fd, 0, SEEK_DATA);
  while (data >= 0 && data < info.st_size) {
    const off_t hole = ::lseek(fd, data, SEEK_HOLE);
    // Rounding down puts block starts at multiples of 4096, wherever a range begins: data at 5000
    // is read from 4096.
    for (off_t at = data - data % 4096; at < hole; at += 4096) {
      const ssize_t got = ::pread(fd, block.data(), block.size(), at);
      if (got <= 0) break;
      const auto used = static_cast<std::size_t>(got);
      // Zeros that were written and a hole read the same, so neither may leave a trace in the
      // text.
      if (std::all_of(block.begin(), block.begin() + got, [](char c) { return c == 0; })) continue;
      content += std::to_string(at) + ":";
      content.append(block.data(), used);
    }
    data = ::lseek(fd, hole, SEEK_DATA);
  }
  ::close(fd);
  return content;
}

// An empty TMPDIR counts as unset. mkdtemp replaces the X's in the pattern itself, so the pattern
// is the real path afterwards.
ScratchFolder::ScratchFolder() {
  const char* temp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(temp != nullptr && *temp != '\0' ? temp : "/tmp") + "/hibernest-disk-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch folder");
  Path_ = pattern;
}

ScratchFolder::~ScratchFolder() { Shell("rm -rf " + Quoted(Path_)); }

// Calling this again with the same name resizes the file and keeps the content that lies within
// the new size.
std::string ScratchFolder::Image(const std::string& name, int megabytes) const {
  const std::string path = Path_ + "/" + name;
  Shell("truncate -s " + std::to_string(megabytes) + "M " + Quoted(path));
  return path;
}

// The result belongs directly before a program in a Shell line. A second call finds the folders in
// place, and mkdir's failure then changes nothing.
std::string ScratchFolder::ProgramEnvironment() const {
  const std::string runtime = Path_ + "/runtime";
  const std::string temp = Path_ + "/temp";
  for (const std::string& folder : {runtime, temp}) ::mkdir(folder.c_str(), 0700);
  return "XDG_RUNTIME_DIR=" + Quoted(runtime) + " TMPDIR=" + Quoted(temp);
}

bool Sfdisk(const std::string& image, const std::string& script, std::string* output,
            int sectorSize) {
  const std::string scriptPath = image + ".sfdisk";
  // The script reaches sfdisk through a file, so it needs no shell quoting. The unnamed stream is
  // closed at the end of this statement, before the shell opens the file.
  std::ofstream(scriptPath) << script;
  const std::string sector = sectorSize != 0 ? " --sector-size " + std::to_string(sectorSize) : "";
  const CommandResult result = Shell("sfdisk -q --no-reread --no-tell-kernel" + sector + " " +
                                     Quoted(image) + " < " + Quoted(scriptPath));
  std::remove(scriptPath.c_str());
  if (output != nullptr) *output = result.Output;
  return result.Exit == 0;
}

// No value covers both a failed sfdisk and JSON without a table; malformed JSON throws instead.
std::optional<SfdiskTable> SfdiskJson(const std::string& image, int sectorSize) {
  const std::string sector = sectorSize != 0 ? " --sector-size " + std::to_string(sectorSize) : "";
  const CommandResult result =
      Shell("sfdisk --json" + sector + " " + Quoted(image) + " 2>/dev/null");
  if (result.Exit != 0) return std::nullopt;
  const Json root = JsonReader(result.Output).Read();
  const Json* table = root.Get("partitiontable");
  if (table == nullptr) return std::nullopt;
  SfdiskTable out;
  out.Label = table->Get("label") ? table->Get("label")->Text() : "";
  out.Id = table->Get("id") ? table->Get("id")->Text() : "";
  if (const Json* size = table->Get("sectorsize")) {
    out.SectorSize = static_cast<std::uint32_t>(size->Number());
  }
  const std::string device = table->Get("device") ? table->Get("device")->Text() : image;
  if (const Json* partitions = table->Get("partitions")) {
    for (const Json& item : std::get<std::vector<Json>>(partitions->Value)) {
      SfdiskPartition partition;
      // The number is what follows the device name in the node, less a separating p: /dev/loop0p5
      // on /dev/loop0 leaves "p5" and then 5, and disk.img5 on disk.img leaves 5 at once.
      std::string suffix = item.Get("node")->Text().substr(device.size());
      if (!suffix.empty() && suffix[0] == 'p') suffix.erase(0, 1);
      partition.Number = std::stoi(suffix);
      partition.Start = static_cast<std::uint64_t>(item.Get("start")->Number());
      partition.Size = static_cast<std::uint64_t>(item.Get("size")->Number());
      partition.Type = item.Get("type")->Text();
      // These keys may be absent, and the field then keeps its default. The keys read above are
      // required.
      if (const Json* uuid = item.Get("uuid")) partition.Uuid = uuid->Text();
      if (const Json* name = item.Get("name")) partition.Name = name->Text();
      if (const Json* attrs = item.Get("attrs")) partition.Attrs = attrs->Text();
      if (const Json* bootable = item.Get("bootable")) partition.Bootable = bootable->Flag();
      out.Partitions.push_back(partition);
    }
  }
  return out;
}

// "RequiredPartition GUID:60,63" sets bit 0 and then bits 60 and 63, which makes
// 0x9000000000000001. Words it does not know add nothing.
std::uint64_t ParseGptAttrs(const std::string& text) {
  std::uint64_t bits = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(pos, end - pos);
    if (word == "RequiredPartition") bits |= 1ull << 0;
    if (word == "NoBlockIOProtocol") bits |= 1ull << 1;
    if (word == "LegacyBIOSBootable") bits |= 1ull << 2;
    if (word.rfind("GUID:", 0) == 0) {
      std::size_t at = 5;
      while (at < word.size()) {
        std::size_t used = 0;
        bits |= 1ull << std::stoi(word.substr(at), &used);
        // The extra one steps over the comma. In "GUID:60,63" the position goes from 5 to 8 and
        // then to 11, past the end.
        at += used + 1;
      }
    }
    pos = end + 1;
  }
  return bits;
}

// A clean table needs both a zero exit code and the tool's own words of success. The second tool
// runs even after the first complained, so the text can hold both reports.
std::string VerifyProblems(const std::string& image) {
  std::string problems;
  const CommandResult sfdisk = Shell("sfdisk --verify " + Quoted(image));
  if (sfdisk.Exit != 0 || sfdisk.Output.find("No errors detected") == std::string::npos) {
    problems += "sfdisk --verify: " + sfdisk.Output;
  }
  const CommandResult sgdisk = Shell("sgdisk -v " + Quoted(image));
  // sgdisk warns of the gap that util-linux leaves before the first usable
  // sector; that is no problem. Damage shows as "Caution" or a bad CRC.
  if (sgdisk.Exit != 0 || sgdisk.Output.find("No problems found") == std::string::npos ||
      sgdisk.Output.find("Caution") != std::string::npos ||
      sgdisk.Output.find("CRC") != std::string::npos) {
    problems += "sgdisk -v: " + sgdisk.Output;
  }
  return problems;
}

void DetachLoop(const std::string& device, const std::string& image) {
  Shell("losetup --detach " + Quoted(device));
  std::error_code error;
  // The kernel reports the backing file by its full path, so the image's path is resolved before
  // the two are compared.
  const std::filesystem::path backing = std::filesystem::canonical(image, error);
  const std::filesystem::path backingFile =
      "/sys/block/" + std::filesystem::path(device).filename().string() + "/loop/backing_file";
  // The device's name may already serve another image: only ours counts.
  for (int tries = 0; tries < 200; ++tries) {
    std::ifstream in(backingFile);
    std::string current;
    // A missing file means the device is free, and another path means it was reused; both end the
    // wait. Otherwise the loop gives up silently after 200 waits of 50 ms, about ten seconds.
    if (!std::getline(in, current) || current != backing.string()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Path_ stays empty when losetup fails, and the destructor then detaches nothing. The device name
// is the text before the first line break.
Loop::Loop(const std::string& image, std::uint64_t offset, std::uint64_t length) : Image_(image) {
  const CommandResult run = Shell("losetup --find --show --offset " + std::to_string(offset) +
                                  " --sizelimit " + std::to_string(length) + " " + Quoted(image));
  if (run.Exit == 0) Path_ = run.Output.substr(0, run.Output.find('\n'));
}

Loop::~Loop() {
  if (!Path_.empty()) DetachLoop(Path_, Image_);
}

std::string LoopDevicesOver(const std::string& image, std::size_t keep) {
  std::string listed;
  for (int tries = 0; tries < 200; ++tries) {
    listed = Shell("losetup --associated " + Quoted(image)).Output;
    // losetup prints one line for each device, so line breaks count devices. When the wait runs
    // out, the last listing is returned with the surplus devices still in it.
    if (static_cast<std::size_t>(std::count(listed.begin(), listed.end(), '\n')) <= keep) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return listed;
}

}  // namespace hibernest::images
