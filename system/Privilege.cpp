/*
 * Asks the port for the restart right on construction and returns a granted one on destruction, so
 * the port must outlive the object.
 */
#include "system/Privilege.h"

#include "platform/PowerControl.h"

namespace hibernest {

TPrivilege::TPrivilege(PowerControl& power) : Power_(power) {
  const PowerAnswer answer = Power_.AcquireRebootRight();
  PrivilegeEnabled = answer.Granted;
  PrivilegeDetail = answer.Detail;
}

TPrivilege::~TPrivilege() {
  if (PrivilegeEnabled) Power_.ReleaseRebootRight();
}

}  // namespace hibernest
