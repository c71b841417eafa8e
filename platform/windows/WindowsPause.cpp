/*
 * Waits through Sleep; zero or negative times return at once, before the cast to the unsigned
 * DWORD could turn them into huge ones.
 */
#include "platform/windows/WindowsPause.h"

#include <windows.h>

namespace hibernest {

void WindowsPause::SleepMs(std::int32_t milliseconds) {
  if (milliseconds > 0) Sleep(static_cast<DWORD>(milliseconds));
}

}  // namespace hibernest
