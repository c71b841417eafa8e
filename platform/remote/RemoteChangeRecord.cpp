/*
 * Turns each operation on the change note into one blocking-style request through the helper
 * client and back into text. Read, Write and Clear share Ask, which tells a real answer from an
 * explanation of failure through its flag.
 */
#include "platform/remote/RemoteChangeRecord.h"

namespace hibernest {

std::string RemoteChangeRecord::Ask(ChangeRecordAction action, const std::string& note,
                                    bool& failed) {
  WireWriter fields;
  fields.U8(static_cast<std::uint8_t>(action));
  if (action == ChangeRecordAction::Write) fields.Text(note);
  const HelperClient::Answer answer = Helper_.Call(FrameKind::ChangeRecord, fields.Take());
  failed = !answer.Ok();
  if (failed) {
    const std::string refusal = Helper_.Refusal();
    return "the privileged helper refused: " + (refusal.empty() ? answer.Error : refusal);
  }
  WireReader in(answer.Fields);
  std::string text = in.Text();
  // Leftover bytes count as malformed too, so a longer answer is not cut short.
  if (!in.AtEnd()) {
    failed = true;
    return "the privileged helper's answer is malformed";
  }
  return text;
}

std::string RemoteChangeRecord::Read() {
  bool failed = false;
  std::string note = Ask(ChangeRecordAction::Read, {}, failed);
  // On failure the text is an error message, which must not pass for a note.
  return failed ? std::string() : note;
}

std::string RemoteChangeRecord::Write(const std::string& note) {
  bool failed = false;
  return Ask(ChangeRecordAction::Write, note, failed);
}

std::string RemoteChangeRecord::Clear() {
  bool failed = false;
  return Ask(ChangeRecordAction::Clear, {}, failed);
}

}  // namespace hibernest
