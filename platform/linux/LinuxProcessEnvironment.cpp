/*
 * Tells which program is running, with what arguments and where temporary files go, reading
 * /proc/self or the environment afresh on each call.
 */
#include "platform/linux/LinuxProcessEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace hibernest {

std::string LinuxProcessEnvironment::ModulePath() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

std::string LinuxProcessEnvironment::CommandLine() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The kernel ends each argument with a NUL; dropping the last one avoids a trailing blank, so
  // "a\0b\0" becomes "a b".
  if (!raw.empty() && raw.back() == '\0') raw.pop_back();
  for (char& c : raw) {
    if (c == '\0') c = ' ';
  }
  return raw;
}

std::string LinuxProcessEnvironment::TempPath() {
  const char* fromEnvironment = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, so `folder` has at least one character when back() is called.
  std::string folder =
      (fromEnvironment != nullptr && *fromEnvironment != '\0') ? fromEnvironment : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace hibernest
