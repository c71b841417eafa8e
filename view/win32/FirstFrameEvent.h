#pragma once

// Start-up measurements (bench/WindowsWindowStartupBench.cpp): the measuring
// program makes an event and names it in HIBERNEST_FIRST_FRAME_EVENT; the
// measured window sets it after its first whole frame, then closes.
#include <windows.h>

namespace hibernest {

inline constexpr const wchar_t* kFirstFrameEventVariable = L"HIBERNEST_FIRST_FRAME_EVENT";

// The event the variable names, to be set; null when there is none.
inline HANDLE OpenFirstFrameEvent() {
  wchar_t name[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(kFirstFrameEventVariable, name, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  return OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
}

// Tells the measuring program the first frame is shown, when one measures.
inline void SetFirstFrameEvent() {
  if (HANDLE event = OpenFirstFrameEvent()) {
    SetEvent(event);
    CloseHandle(event);
  }
}

}  // namespace hibernest
