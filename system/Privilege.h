#pragma once

#include <string>

namespace hibernest {

class PowerControl;

// Holds the right to restart the machine for as long as the object lives.
class TPrivilege {
 public:
  // Asks for the right at once; PrivilegeEnabled tells whether it was granted.
  explicit TPrivilege(PowerControl& power);
  // Gives the right back, but only when this object gained it.
  ~TPrivilege();

  TPrivilege(const TPrivilege&) = delete;
  TPrivilege& operator=(const TPrivilege&) = delete;

  bool PrivilegeEnabled = false;
  std::string PrivilegeDetail;  // the system's answer, granted or not

 protected:
  PowerControl& Power_;
};

}  // namespace hibernest
