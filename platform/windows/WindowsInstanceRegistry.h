#pragma once

#include <string>

#include "platform/InstanceRegistry.h"
#include "platform/windows/UniqueHandle.h"

namespace hibernest {

// A running instance holds a named mutex (in the session's namespace) for the
// life of its process. The signal goes, as a posted window message, to the
// running instance's application window: the top-level window of class
// "TApplication" with the application's title.
class WindowsInstanceRegistry final : public InstanceRegistry {
 public:
  explicit WindowsInstanceRegistry(std::string applicationTitle = "Hibernest");
  bool IsHeld(const std::string& name) override;
  bool Hold(const std::string& name) override;
  // `name` is not needed: the window is found by its class and title.
  bool PostSignal(const std::string& name, unsigned message) override;

 private:
  std::string ApplicationTitle_;
  UniqueHandle Mutex_;
};

}  // namespace hibernest
