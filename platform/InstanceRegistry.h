#pragma once

#include <string>

namespace hibernest {

// The named object that marks a running instance, and the one signal that a
// later start may send it.
class InstanceRegistry {
 public:
  virtual ~InstanceRegistry() = default;

  // True when an instance holding `name` runs.
  virtual bool IsHeld(const std::string& name) = 0;
  // Takes `name` for the life of the process; false when it cannot be taken.
  virtual bool Hold(const std::string& name) = 0;
  // Sends the uninstall signal (message number, both parameters 0) to the
  // running instance named `name`; false when none could be reached.
  virtual bool PostSignal(const std::string& name, unsigned message) = 0;
};

}  // namespace hibernest
