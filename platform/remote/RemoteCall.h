#pragma once

#include <optional>
#include <string>

#include "platform/remote/HelperClient.h"
#include "platform/remote/HelperRecords.h"

namespace hibernest {

// One request to the helper whose reply holds exactly one record; nothing when
// the helper refused, is gone, or replied with anything else.
template <typename Record>
std::optional<Record> AskHelper(HelperClient& helper, FrameKind kind, std::string fields = {}) {
  const HelperClient::Answer answer = helper.Call(kind, std::move(fields));
  if (!answer.Ok()) return std::nullopt;
  WireReader in(answer.Fields);
  Record record{};
  if constexpr (std::is_same_v<Record, std::string>) {
    record = in.Text();
  } else if constexpr (std::is_same_v<Record, std::uint32_t>) {
    record = in.U32();
  } else {
    Take(in, record);
  }
  if (!in.AtEnd()) return std::nullopt;
  return record;
}

}  // namespace hibernest
