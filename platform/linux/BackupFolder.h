#pragma once

#include <string>
#include <string_view>

namespace hibernest {

// hibernest-diskpart's backup folder (--backup-dir, else $HIBERNEST_BACKUP_DIR,
// else /var/lib/hibernest/backups): it holds the saved tables and the markers
// of NTFS resizes in progress, and must be a real folder (not a link) owned by
// the user that runs the program and writable by no one else, so that nothing
// in it was planted by another user.

// Creates the missing folders of `path` (mode 0700) and opens the last one; -1
// (with `error`) when it cannot be had or fails the checks above.
int OpenBackupFolder(const std::string& path, std::string& error);

// Opens the folder as it is, making nothing: -1 (with `error`, empty when the
// folder does not exist) when it is missing or fails the checks above.
int OpenExistingBackupFolder(const std::string& path, std::string& error);

// The time now in UTC, as in the names and markers of the folder: 20250101T101010Z.
std::string UtcStamp();

}  // namespace hibernest
