/*
 * Describes the running system from uname and the os-release file. ReadVersion fills one record:
 * the kernel release, its first two numbers, the processor and the word size come from uname, the
 * display name from os-release through PrettyNameOf. If uname fails, the record goes back early
 * with only the platform set.
 */
#include "platform/linux/LinuxSystemVersion.h"

#include <sys/utsname.h>

#include <array>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <utility>

namespace hibernest {
namespace {

// A file that cannot be opened reads as empty, which ReadVersion takes as the sign to try the next
// place.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// os-release values follow shell quoting: '...' literally, "..." with
// backslash escapes for \ " $ and `, or unquoted with backslash escapes.
std::string Unquote(std::string_view value) {
  std::string text;
  // The quote character now open, or 0 outside quotes; the other kind of quote inside it is plain
  // text.
  char quote = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (quote == 0 && (c == '"' || c == '\'')) {
      quote = c;
    } else if (c == quote) {
      quote = 0;
    } else if (c == '\\' && quote != '\'' && i + 1 < value.size()) {
      const char next = value[i + 1];
      // Inside double quotes a backslash before any other character stays: "a\$b" gives a$b, but
      // "a\xb" keeps its backslash.
      if (quote == 0 || next == '\\' || next == '"' || next == '$' || next == '`') {
        text += next;
        ++i;
      } else {
        text += c;
      }
    } else {
      text += c;
    }
  }
  // Control characters become '?', so the name cannot break a line or steer a terminal; bytes from
  // 0x80 up pass, which keeps UTF-8 whole.
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return text;
}

// A machine name not listed here is reported as 32-bit.
bool Is64BitMachine(std::string_view machine) {
  static constexpr std::array<std::string_view, 11> k64 = {
      "x86_64", "aarch64", "arm64",  "ia64",    "ppc64",      "ppc64le",
      "s390x",  "riscv64", "mips64", "sparc64", "loongarch64"};
  for (const auto name : k64) {
    if (machine == name) return true;
  }
  return false;
}

std::uint16_t ArchitectureOf(std::string_view machine) {
  if (machine == "x86_64") return ProcessorAmd64;
  if (machine == "ia64") return ProcessorIa64;
  // Matches i386, i486, i586 and i686, as the second character is left open.
  if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") return ProcessorIntel;
  return ProcessorUnknown;
}

}  // namespace

LinuxSystemVersion::LinuxSystemVersion(std::string osReleaseFile)
    : OsReleaseFile_(std::move(osReleaseFile)) {}

std::string LinuxSystemVersion::PrettyNameOf(const std::string& osRelease) {
  std::istringstream lines(osRelease);
  std::string line;
  std::string name;
  constexpr std::string_view kKey = "PRETTY_NAME=";
  while (std::getline(lines, line)) {
    // Only a line that starts with the key counts, and the last such line wins, as it would in a
    // shell.
    if (line.rfind(kKey, 0) == 0) name = Unquote(std::string_view(line).substr(kKey.size()));
  }
  return name;
}

VersionRecord LinuxSystemVersion::ReadVersion() {
  VersionRecord record;
  record.Platform = VersionPlatformLinux;
  utsname names{};
  if (::uname(&names) != 0) return record;
  record.VersionKnown = true;
  record.KernelRelease = names.release;
  record.ProcessorArchitecture = ArchitectureOf(names.machine);
  record.Bits = Is64BitMachine(names.machine) ? 64 : 32;
  // "6.8.0-31-generic" gives 6 and 8; the rest is left unread.
  std::istringstream release(names.release);
  char dot = 0;
  release >> record.Major >> dot >> record.Minor;

  std::string osRelease;
  // A file given at construction is the only one read, with no fallback to the system's own.
  if (!OsReleaseFile_.empty()) {
    osRelease = ReadFile(OsReleaseFile_);
  } else {
    osRelease = ReadFile("/etc/os-release");
    if (osRelease.empty()) osRelease = ReadFile("/usr/lib/os-release");
  }
  record.PrettyName = PrettyNameOf(osRelease);
  return record;
}

}  // namespace hibernest
