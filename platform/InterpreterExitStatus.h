#pragma once

#include <cstdint>

namespace hibernest {

// Exit statuses of hibernest-diskpart, the partitioning command interpreter that
// runs Hibernest's scripts. It carries out the commands in order and stops at
// the first that fails; the status names why. The statuses stay clear of the
// shell's own (126 cannot run, 127 not found, 128 + n killed by signal n).
enum InterpreterExitStatus : std::uint32_t {
  InterpreterSuccess = 0,                // every command of the script succeeded
  InterpreterOtherFailure = 1,           // a failure that no status below names
  InterpreterSyntaxError = 2,            // an unknown command or a malformed argument
  InterpreterNoSuchDiskOrPartition = 3,  // the selected disk or partition does not exist
  InterpreterNoRoom = 4,                 // not enough free space for a create or extend
  InterpreterInUse = 5,                  // the disk or partition is in use (mounted, held open)
  InterpreterCannotResize = 6,           // the file system cannot be shrunk or grown by that much
  InterpreterWriteFailed = 7,            // writing the partition table failed
  InterpreterNotAsScanned = 8,           // the disk or partition is not the one the caller scanned
  InterpreterKernelNotTold = 9,          // the table was written, but the kernel keeps the old
                                         // partitions: it could not be told of the change
};

// The exit code with which the system's diskpart on Windows reports that the
// device is in use; hibernest-diskpart says InterpreterInUse.
constexpr std::uint32_t kWindowsDiskPartDeviceInUse = 0x80042413;

// The code Hibernest records for a script whose interpreter could not be
// started at all, as a shell reports a command it cannot run.
constexpr std::uint32_t kInterpreterNotStarted = 127;

}  // namespace hibernest
