/*
 * Sends restart requests to the PowerControl port and logs each request with its answer. The base
 * class asks for the restart right during construction, so PrivilegeEnabled is settled before
 * Restart can read it.
 */
#include "system/PowerMan.h"

#include "diag/DebugConsole.h"
#include "platform/PowerControl.h"

namespace hibernest {

TPowerMan* TPowerMan::Instance_ = nullptr;

TPowerMan& TPowerMan::GetInstance(PowerControl& power) {
  if (Instance_ == nullptr) Instance_ = new TPowerMan(power);
  return *Instance_;
}

void TPowerMan::ReleaseInstance() {
  delete Instance_;
  Instance_ = nullptr;
}

TPowerMan::TPowerMan(PowerControl& power) : TPrivilege(power) {}

bool TPowerMan::Restart(const std::string& message, std::uint32_t delay) {
  TDebugConsole& log = TDebugConsole::GetInstance(false);
  log.Write("Restart requested", LogHeading, true);
  log.WriteLine(std::string("PrivilegeEnabled=") + (PrivilegeEnabled ? "true" : "false") +
                (PrivilegeDetail.empty() ? "" : " (" + PrivilegeDetail + ")"));
  // Sent even when the right was not granted; the port's answer alone decides the result.
  const PowerAnswer answer = Power_.RequestReboot(message, delay);
  log.WriteLine(std::string(answer.Granted ? "Restart accepted" : "Restart refused") +
                (answer.Detail.empty() ? "" : ": " + answer.Detail));
  return answer.Granted;
}

}  // namespace hibernest
