#pragma once

#include <windows.h>

#include <utility>

namespace hibernest {

// Owns one kernel handle and closes it once. Both "no handle" values of the
// system (null and INVALID_HANDLE_VALUE) count as empty.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : Handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : Handle_(std::exchange(other.Handle_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.Handle_, nullptr));
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { Reset(); }

  HANDLE Get() const { return Handle_; }
  bool Valid() const { return Handle_ != nullptr && Handle_ != INVALID_HANDLE_VALUE; }
  void Reset(HANDLE handle = nullptr) {
    if (Valid()) CloseHandle(Handle_);
    Handle_ = handle;
  }

 private:
  HANDLE Handle_ = nullptr;
};

}  // namespace hibernest
