/*
 * Pauses through the namespace's SleepMs; unqualified, the call would find this method itself.
 */
#include "platform/linux/ThreadPause.h"

#include "diag/Global.h"

namespace hibernest {

void ThreadPause::SleepMs(std::int32_t milliseconds) { hibernest::SleepMs(milliseconds); }

}  // namespace hibernest
