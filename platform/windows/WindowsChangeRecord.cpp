/*
 * Keeps one note about a change in progress in a file that outlasts the process. Write prepares
 * and checks the folder, writes the note to a second file, flushes it and renames it over the old
 * one; Read returns the note and Clear deletes it. Each of them looks at the folder through
 * StateOf before touching files in it. Write and Clear return empty on success and a message
 * otherwise, while Read returns empty whenever it has no whole note to give.
 */
#include "platform/windows/WindowsChangeRecord.h"

#include <windows.h>
// These two need windows.h before them.
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <utility>

#include "platform/windows/FileOwner.h"
#include "platform/windows/UniqueHandle.h"
#include "platform/windows/WideText.h"

namespace hibernest {
namespace {

// Shared by Write and Read so that their limits cannot drift apart: 65536 bytes pass, 65537 do
// not.
constexpr DWORD kLargestNote = 64 * 1024;

std::string Failure(const std::string& what) { return what + ": " + SystemMessage(GetLastError()); }

// Foreign also covers a path that cannot be opened or examined, so only a folder reported as not
// found counts as Missing.
enum class FolderState { Missing, Trusted, Foreign };

// Whether `folder` is there as a real folder of this user or of the administrators.
FolderState StateOf(const std::string& folder) {
  // Backup semantics are needed to open a folder at all. The reparse flag opens a link or junction
  // itself instead of its target, so the attribute check below can turn it down.
  const UniqueHandle handle(
      CreateFileW(WideFromUtf8(folder).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.Valid()) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FolderState::Missing
                                                                          : FolderState::Foreign;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool realFolder = GetFileInformationByHandle(handle.Get(), &info) &&
                          (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                          !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
  return realFolder && OwnedByThisUser(handle.Get()) ? FolderState::Trusted : FolderState::Foreign;
}

std::string NotTrusted(const std::string& folder) {
  return "not a real folder of this user or of the administrators: " + folder;
}

// Makes the folder for the system and the administrators alone, others may read;
// an existing one is left as it is.
std::string MakeFolder(const std::string& folder) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
          L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)", SDDL_REVISION_1, &descriptor,
          nullptr)) {
    return Failure("cannot describe the rights of " + folder);
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  const bool made = CreateDirectoryW(WideFromUtf8(folder).c_str(), &attributes);
  // Saved before LocalFree, which may replace the last error.
  const DWORD error = GetLastError();
  LocalFree(descriptor);
  if (!made && error != ERROR_ALREADY_EXISTS) {
    return "cannot make the folder " + folder + ": " + SystemMessage(error);
  }
  return {};
}

}  // namespace

WindowsChangeRecord::WindowsChangeRecord(std::string folder) : Folder_(std::move(folder)) {}

std::string WindowsChangeRecord::InFolder(const char* name) const { return Folder_ + "\\" + name; }

std::string WindowsChangeRecord::Read() {
  if (Folder_.empty() || StateOf(Folder_) != FolderState::Trusted) return {};
  const UniqueHandle file(CreateFileW(WideFromUtf8(InFolder("change-in-progress.txt")).c_str(),
                                      GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size;
  if (!file.Valid() || !GetFileSizeEx(file.Get(), &size) || size.QuadPart > kLargestNote) {
    return {};
  }
  std::string note(static_cast<std::size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  if (!ReadFile(file.Get(), note.data(), static_cast<DWORD>(note.size()), &read, nullptr) ||
      read != note.size()) {
    return {};
  }
  return note;
}

std::string WindowsChangeRecord::Write(const std::string& note) {
  if (Folder_.empty()) return "no folder for the note of a change in progress";
  // Read gives no larger note back: it would be a change that seems never to have begun.
  if (note.size() > kLargestNote) return "the note of a change in progress is over 64 KiB";
  if (std::string failure = MakeFolder(Folder_); !failure.empty()) return failure;
  // Needed even after MakeFolder succeeds, since that also accepts a folder, or a file, that was
  // already there.
  if (StateOf(Folder_) != FolderState::Trusted) return NotTrusted(Folder_);
  const std::string fresh = InFolder("change-in-progress.new");
  const std::string kept = InFolder("change-in-progress.txt");
  // The old note stays untouched until the rename, so a failure before it leaves the earlier note
  // readable. Both names lie in the same folder, so the move is a rename and not a copy.
  std::string failure = WriteNew(fresh, note);
  if (failure.empty() && !MoveFileExW(WideFromUtf8(fresh).c_str(), WideFromUtf8(kept).c_str(),
                                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    failure = Failure("cannot put " + fresh + " in place of " + kept);
  }
  if (!failure.empty()) DeleteFileW(WideFromUtf8(fresh).c_str());
  return failure;
}

// The whole note in `path`, on the disk when this returns empty.
std::string WindowsChangeRecord::WriteNew(const std::string& path, const std::string& note) {
  UniqueHandle file(CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return Failure("cannot make " + path);
  std::string_view rest = note;
  while (!rest.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 20));
    // Zero bytes written counts as a failure, or the loop might never end. A short write goes on
    // with the rest: 600 of 1000 bytes leave 400.
    if (!WriteFile(file.Get(), rest.data(), chunk, &written, nullptr) || written == 0) {
      return Failure("cannot write " + path);
    }
    rest.remove_prefix(written);
  }
  // Must come before the rename in Write: otherwise the new name could reach the disk ahead of the
  // contents.
  if (!FlushFileBuffers(file.Get())) return Failure("cannot flush " + path + " to the disk");
  file.Reset();
  return {};
}

std::string WindowsChangeRecord::Clear() {
  if (Folder_.empty()) return {};
  const FolderState state = StateOf(Folder_);
  // Nothing to clear is a success, here and for a missing file below, so Clear may be repeated.
  if (state == FolderState::Missing) return {};
  if (state == FolderState::Foreign) return NotTrusted(Folder_);
  const std::string kept = InFolder("change-in-progress.txt");
  if (DeleteFileW(WideFromUtf8(kept).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) return {};
  return Failure("cannot remove " + kept);
}

std::string CommonChangeRecordFolder() {
  wchar_t folder[MAX_PATH];
  if (SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder) !=
      S_OK) {
    // An empty folder given to the constructor makes Read and Clear return at once and Write
    // refuse.
    return {};
  }
  return Utf8FromWide(folder) + "\\Hibernest";
}

}  // namespace hibernest
