#pragma once

#include <windows.h>

namespace hibernest {

// Whether the file or folder open in `file` (with READ_CONTROL) belongs to this
// process's user, or to the owner this process gives new files: the
// Administrators group when elevated. What another user made, this process
// does not write through.
bool OwnedByThisUser(HANDLE file);

}  // namespace hibernest
