#pragma once

#include <string>

namespace hibernest {

// The system folder (C:\Windows\System32 for a native program) ending in a
// backslash, in UTF-8; empty when the system does not say. The system's own
// programs are started from here by full path, never looked for along PATH
// or in the current folder.
std::string SystemFolder();

}  // namespace hibernest
