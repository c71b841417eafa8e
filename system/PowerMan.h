#pragma once

#include <cstdint>
#include <string>

#include "system/Privilege.h"

namespace hibernest {

// Restarts the machine. One shared instance; the first GetInstance asks for
// the right to restart, and the instance keeps it until the process ends.
class TPowerMan : public TPrivilege {
 public:
  static TPowerMan& GetInstance(PowerControl& power);
  // Only for tests: the program keeps the instance to the end.
  static void ReleaseInstance();

  // Asks for a restart of this computer after `delay` seconds, announcing
  // `message` when it is not empty; applications are not forced to close.
  // True when the request was accepted. Logs the request and the answer.
  bool Restart(const std::string& message = "", std::uint32_t delay = 0);

 private:
  explicit TPowerMan(PowerControl& power);

  static TPowerMan* Instance_;
};

}  // namespace hibernest
