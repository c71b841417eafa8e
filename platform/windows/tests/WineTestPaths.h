#pragma once

#include <string>

namespace hibernest {

// A file of the build tree by its Windows name: the build system knows it by its
// Linux path, which Wine shows on drive Z:.
inline std::string WindowsPathOf(std::string path) {
  if (!path.empty() && path.front() == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

}  // namespace hibernest
