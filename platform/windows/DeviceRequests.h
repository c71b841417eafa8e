#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "disk/Guid.h"

namespace hibernest {

// How one control request went: whether it succeeded, the system's error code
// when it did not, and how many bytes of the output buffer it filled.
struct DeviceAnswer {
  bool Succeeded = false;
  std::uint32_t Error = 0;
  std::uint32_t BytesReturned = 0;
};

// The system calls the Windows disk adapter makes, and nothing else: opening a
// device path, sending it control requests, closing it, the drive letters and
// the device interfaces of a class. Replaced in tests to see every request.
class DeviceRequests {
 public:
  using Handle = std::uintptr_t;

  virtual ~DeviceRequests() = default;

  // Opens a device path with the access rights and sharing given (the system's
  // own bit values); nothing when it does not open.
  virtual std::optional<Handle> Open(const std::string& path, std::uint32_t access,
                                     std::uint32_t share) = 0;
  // Sends one control request on an open handle.
  virtual DeviceAnswer Control(Handle handle, std::uint32_t code,
                               std::span<const std::uint8_t> input,
                               std::span<std::uint8_t> output) = 0;
  // Closes a handle that Open gave.
  virtual void Close(Handle handle) = 0;

  // Bit mask of the drive letters in use: bit 0 is 'A'.
  virtual std::uint32_t LogicalDrives() = 0;
  // Paths of the present interfaces of a device interface class; nothing when
  // the class cannot be listed.
  virtual std::optional<std::vector<std::string>> InterfacePaths(const Guid& interfaceClass) = 0;
};

}  // namespace hibernest
