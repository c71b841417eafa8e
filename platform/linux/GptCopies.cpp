#include "platform/linux/GptCopies.h"

#include <libfdisk/libfdisk.h>
#include <libintl.h>

#include <algorithm>
#include <optional>

#include "platform/linux/AlignedRead.h"

namespace hibernest {
namespace {

// libfdisk's words when it mends one copy from the other. It says them in the
// program's language, so they are looked up the way libfdisk looks them up.
constexpr const char* kLibfdiskDomain = "util-linux";
constexpr const char* kFirstMended =
    "The primary GPT table is corrupt, but the backup appears OK, so that will be used.";
constexpr const char* kSecondMended =
    "The backup GPT table is corrupt, but the primary appears OK, so that will be used.";

bool Said(const std::vector<std::string>& messages, const char* english) {
  const std::string translated = ::dgettext(kLibfdiskDomain, english);
  return std::any_of(messages.begin(), messages.end(), [&](const std::string& message) {
    return message == english || message == translated;
  });
}

}  // namespace

bool MendedOnReading(fdisk_context* cxt) {
  return fdisk_label_is_changed(fdisk_get_label(cxt, nullptr)) != 0;
}

bool GptCopiesAgree(int fd, const std::vector<AreaPlace>& places) {
  std::optional<std::vector<unsigned char>> first, second;
  for (const AreaPlace& place : places) {
    if (place.Name == "gpt-entries") first = ReadAligned(fd, place.Offset, place.Size);
    if (place.Name == "gpt-backup-entries") second = ReadAligned(fd, place.Offset, place.Size);
  }
  return first && second && *first == *second;
}

std::string GptCopiesApart(fdisk_context* cxt, int fd, const std::vector<std::string>& messages) {
  if (!fdisk_is_label(cxt, GPT)) return {};
  // A mend of anything else (a protective MBR's size on a disk copied onto a
  // larger one) leaves both copies whole.
  if (MendedOnReading(cxt) && Said(messages, kFirstMended)) {
    return "the first of the partition table's two copies is damaged; the disk reads as the "
           "second";
  }
  if (MendedOnReading(cxt) && Said(messages, kSecondMended)) {
    return "the second of the partition table's two copies is damaged; the disk reads as the "
           "first";
  }
  if (!GptCopiesAgree(fd, LocateTable(cxt, true))) {
    return "the two copies of the partition table list different partitions; the disk reads as "
           "the first";
  }
  return {};
}

}  // namespace hibernest
