#pragma once

#include <windows.h>

#include "app/Controls.h"

namespace hibernest {

// The answer to WM_GETOBJECT for a child window of ours that a screen reader
// should read as the model describes it: the system's own accessible object of
// the window, with role, name and state taken from `read`. Returns what the
// window procedure returns; 0 (the system's default object) when `read` has no
// role or the object cannot be made.
LRESULT ServeAccessible(HWND window, const TAccessible& read, WPARAM wParam);

// The system's accessibility role for the model's `role`.
LONG SystemRoleOf(TRole role);

}  // namespace hibernest
