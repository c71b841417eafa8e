#pragma once

namespace hibernest {

class DeviceRequests;
class SystemVersion;

// Hibernest on Windows, reaching the disks through `devices` and told the
// system's version by `system`: a start with a
// command-line action (--list, --create, --delete, --check, --ensure) runs it
// without the window and returns its exit status; any other start keeps one
// instance per session, passes /UNINSTALL on and opens the log's console with
// /DEBUG.
int RunWindowsProgram(DeviceRequests& devices, SystemVersion& system);

}  // namespace hibernest
