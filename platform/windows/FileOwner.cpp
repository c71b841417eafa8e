/*
 * Compares a file's owner with the SIDs in the process token, once as the user and once as the
 * owner given to new files; either match is enough. Any failed query counts as no match, so
 * callers cannot tell another user's file from one whose owner could not be read.
 */
#include "platform/windows/FileOwner.h"

#include <aclapi.h>

#include <vector>

#include "platform/windows/UniqueHandle.h"

namespace hibernest {
namespace {

// A SID that the process's token holds in `what` (TokenUser or TokenOwner).
std::vector<char> TokenSid(TOKEN_INFORMATION_CLASS what) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  const UniqueHandle token(raw);
  DWORD size = 0;
  // This call is expected to fail; it only reports the size needed.
  GetTokenInformation(token.Get(), what, nullptr, 0, &size);
  std::vector<char> store(size);
  if (size == 0 || !GetTokenInformation(token.Get(), what, store.data(), size, &size)) return {};
  return store;
}

bool SidEquals(const std::vector<char>& tokenInfo, PSID sid) {
  // TOKEN_USER and TOKEN_OWNER both begin with the SID's pointer.
  return !tokenInfo.empty() && EqualSid(*reinterpret_cast<PSID const*>(tokenInfo.data()), sid);
}

}  // namespace

bool OwnedByThisUser(HANDLE file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const bool ours = owner != nullptr && (SidEquals(TokenSid(TokenUser), owner) ||
                                         SidEquals(TokenSid(TokenOwner), owner));
  // `owner` points into `descriptor`, so the descriptor may be freed only after both comparisons.
  LocalFree(descriptor);
  return ours;
}

}  // namespace hibernest
