#pragma once

#include <string>

namespace hibernest {

// The system folder (C:\Windows\System32 for a native program) ending in a
// backslash, in UTF-8; empty when the system does not say. The system's own
// programs are started from here by full path, never looked for along PATH
// or in the current folder.
std::string SystemFolder();

// The system's Windows folder (C:\Windows) ending in a backslash, in UTF-8;
// the same for 32-bit and 64-bit programs. Empty when the system does not say.
std::string WindowsFolder();

}  // namespace hibernest
