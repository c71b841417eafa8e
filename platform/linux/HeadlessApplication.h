#pragma once

#include <string>

#include "platform/Application.h"
#include "platform/Platform.h"

namespace hibernest {

// Runs the main window's model without drawing it, until SIGINT or SIGTERM.
class HeadlessApplication final : public Application {
 public:
  explicit HeadlessApplication(Platform& platform) : Platform_(platform) {}

  void SetTitle(const std::string& title) override { Title_ = title; }
  void RunMainWindow() override;
  // Standard error is the only display there is.
  void ShowException(const std::string& message) override;

 private:
  Platform& Platform_;
  std::string Title_;
};

}  // namespace hibernest
