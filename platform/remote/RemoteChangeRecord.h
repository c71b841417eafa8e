#pragma once

#include <string>

#include "platform/ChangeRecord.h"
#include "platform/remote/HelperClient.h"
#include "platform/remote/HelperWire.h"

namespace hibernest {

// The note of a change in progress, kept where only root may write, through the
// privileged helper.
class RemoteChangeRecord final : public ChangeRecord {
 public:
  explicit RemoteChangeRecord(HelperClient& helper) : Helper_(helper) {}

  std::string Read() override;
  std::string Write(const std::string& note) override;
  std::string Clear() override;

 private:
  // The answer's text, or why there is none (`failed` set).
  std::string Ask(ChangeRecordAction action, const std::string& note, bool& failed);

  HelperClient& Helper_;
};

}  // namespace hibernest
