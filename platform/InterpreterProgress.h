#pragma once

namespace hibernest {

// While a long step runs (a file system shrunk or grown), hibernest-diskpart
// writes lines that begin with this on its standard output, as they come:
// which tool runs on what, and the tool's own progress relayed. Hibernest
// shows them on the command line and logs them with the rest of the output.
constexpr const char* kInterpreterProgressPrefix = "Progress: ";

}  // namespace hibernest
