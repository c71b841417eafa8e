/*
 * Fetches the firmware's SMBIOS table through the helper, or a result that says why there is none.
 */
#include "platform/remote/RemoteFirmwareTables.h"

#include "platform/remote/RemoteCall.h"

namespace hibernest {

SmbiosTableRead RemoteFirmwareTables::ReadSmbiosTable() {
  if (auto read = AskHelper<SmbiosTableRead>(Helper_, FrameKind::ReadSmbiosTable)) return *read;
  // AskHelper drops the cause of a failure, so it is asked for separately.
  const std::string why = Helper_.Refusal();
  return {std::nullopt,
          "The firmware's tables were not read: " +
              (why.empty() ? std::string("the privileged helper did not answer") : why),
          0};
}

}  // namespace hibernest
