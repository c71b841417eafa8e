#include "platform/remote/RemoteRapidStartWakeup.h"

#include "platform/remote/HelperRecords.h"

namespace hibernest {

WakeupState RemoteRapidStartWakeup::Apply(const WakeupChange& change) {
  WireWriter fields;
  Put(fields, change);
  const HelperClient::Answer answer = Helper_.Call(FrameKind::RapidStartWakeup, fields.Take());
  if (answer.Ok()) {
    WireReader in(answer.Fields);
    WakeupState state;
    Take(in, state);
    if (in.AtEnd()) return state;
    return {std::nullopt, WakeupProblem::Failed, "the privileged helper's answer is malformed"};
  }
  // No helper (the administrator was not asked, or said no), or one that refused the request.
  if (const std::string refusal = Helper_.Refusal(); !refusal.empty()) {
    return {std::nullopt, WakeupProblem::NotPermitted, refusal};
  }
  return {std::nullopt, WakeupProblem::Failed, "the privileged helper refused: " + answer.Error};
}

}  // namespace hibernest
