#include "platform/linux/FdiskContext.h"

#include <libfdisk/libfdisk.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

namespace hibernest {

std::string ErrnoText(int error) { return std::strerror(error < 0 ? -error : error); }

void Detach(fdisk_context* cxt) {
  if (cxt != nullptr) fdisk_unref_context(cxt);
}

namespace {

constexpr std::uint32_t kLargeSectorSize = 4096;

// libfdisk reports through this dialog callback; it never gets to print. Its
// messages are kept as reasons, and every question it might ask is declined.
int CollectMessages(fdisk_context*, fdisk_ask* ask, void* data) {
  auto* messages = static_cast<std::vector<std::string>*>(data);
  switch (fdisk_ask_get_type(ask)) {
    case FDISK_ASKTYPE_INFO:
    case FDISK_ASKTYPE_WARN:
    case FDISK_ASKTYPE_WARNX: {
      const char* text = fdisk_ask_print_get_mesg(ask);
      if (text != nullptr) messages->emplace_back(text);
      return 0;
    }
    case FDISK_ASKTYPE_YESNO:
      fdisk_ask_yesno_set_result(ask, 0);
      return 0;
    case FDISK_ASKTYPE_MENU:
      // Only adding a partition at an explicit start outside any extended
      // partition asks this (primary, extended or logical): always primary.
      fdisk_ask_menu_set_result(ask, 'p');
      return 0;
    default:
      return -EINVAL;
  }
}

}  // namespace

std::string Joined(const std::vector<std::string>& messages) {
  std::string text;
  for (const std::string& message : messages) {
    if (!text.empty()) text += "; ";
    text += message;
  }
  return text;
}

namespace {

// Assigns the descriptor to a new context; `sectorSize` 0 keeps the device's own.
int Assign(FdiskContext& context, int fd, const std::string& path, bool readOnly,
           std::uint32_t sectorSize, std::vector<std::string>& messages) {
  context.Handle = fdisk_new_context();
  if (context.Handle == nullptr) return -ENOMEM;
  fdisk_set_ask(context.Handle, CollectMessages, &messages);
  fdisk_disable_dialogs(context.Handle, 1);
  // Also when writing: the table is never created here, so libfdisk need not
  // look for other signatures on the whole device (a collision check that reads
  // a megabyte and only matters for a disk without a table).
  fdisk_enable_listonly(context.Handle, 1);
  if (sectorSize != 0) fdisk_save_user_sector_size(context.Handle, sectorSize, sectorSize);
  return fdisk_assign_device_by_fd(context.Handle, fd, path.c_str(), readOnly ? 1 : 0);
}

Guid ParseGuid(const char* text) {
  if (text == nullptr) return {};
  return Guid::Parse(text).value_or(Guid{});
}

// The used partitions of the context's table, in partition-number order.
std::vector<FdiskEntry> CollectEntries(fdisk_context* cxt, bool gpt) {
  std::vector<FdiskEntry> entries;
  fdisk_table* table = nullptr;
  if (fdisk_get_partitions(cxt, &table) != 0 || table == nullptr) return entries;
  entries.reserve(fdisk_table_get_nents(table));
  fdisk_iter* iter = fdisk_new_iter(FDISK_ITER_FORWARD);
  fdisk_partition* pa = nullptr;
  while (fdisk_table_next_partition(table, iter, &pa) == 0) {
    if (!fdisk_partition_is_used(pa)) continue;
    FdiskEntry entry;
    const std::size_t partno = fdisk_partition_get_partno(pa);
    entry.PartNum = static_cast<std::int32_t>(partno + 1);
    entry.IsContainer = fdisk_partition_is_container(pa) != 0;
    entry.IsLogical = fdisk_partition_is_nested(pa) != 0;
    entry.StartSector = fdisk_partition_get_start(pa);
    entry.SizeSectors = fdisk_partition_get_size(pa);
    if (!gpt && entry.IsLogical && partno >= 4) {
      // Area 1 of an MBR is the first logical partition's boot record, and so on.
      const char* name = nullptr;
      std::uint64_t offset = 0;
      std::size_t size = 0;
      if (fdisk_locate_disklabel(cxt, static_cast<int>(partno - 3), &name, &offset, &size) == 0) {
        entry.BootRecordSector = offset / fdisk_get_sector_size(cxt);
      }
    }
    const fdisk_parttype* type = fdisk_partition_get_type(pa);
    entry.TypeKnown = type != nullptr && fdisk_parttype_is_unknown(type) == 0;
    if (gpt) {
      entry.TypeGuid = ParseGuid(type != nullptr ? fdisk_parttype_get_string(type) : nullptr);
      entry.UniqueGuid = ParseGuid(fdisk_partition_get_uuid(pa));
      const char* name = fdisk_partition_get_name(pa);
      entry.Name = name != nullptr ? name : "";
      std::uint64_t attributes = 0;
      if (fdisk_gpt_get_partition_attrs(cxt, partno, &attributes) == 0) {
        entry.Attributes = attributes;
      }
    } else {
      entry.MbrType =
          static_cast<std::uint8_t>(type != nullptr ? fdisk_parttype_get_code(type) : 0);
      entry.Bootable = fdisk_partition_is_bootable(pa) != 0;
    }
    entries.push_back(std::move(entry));
  }
  fdisk_free_iter(iter);
  fdisk_unref_table(table);
  const auto byNumber = [](const FdiskEntry& a, const FdiskEntry& b) {
    return a.PartNum < b.PartNum;
  };
  if (!std::is_sorted(entries.begin(), entries.end(), byNumber)) {
    std::sort(entries.begin(), entries.end(), byNumber);
  }
  return entries;
}

// libfdisk's places of the GPT's backup copy, as the context sees them.
constexpr int kGptBackupEntriesArea = 3;
constexpr int kGptBackupHeaderArea = 4;

// The last usable sector of a GPT once its backup copy is at the disk's end,
// where libfdisk puts it when it writes: a context open for writing moves it
// there in memory as it reads the table, one open for reading keeps the place
// the header names. The two must agree, or a disk copied onto a larger one
// would offer only its old size when read and be written with the larger.
std::uint64_t LastUsableAtEnd(fdisk_context* cxt, std::uint64_t totalSectors,
                              std::uint32_t sectorSize) {
  const std::uint64_t lastUsable = fdisk_get_last_lba(cxt);
  const char* name = nullptr;
  std::uint64_t headerOffset = 0;
  std::uint64_t entriesOffset = 0;
  std::size_t headerSize = 0;
  std::size_t entriesSize = 0;
  if (fdisk_locate_disklabel(cxt, kGptBackupHeaderArea, &name, &headerOffset, &headerSize) != 0 ||
      fdisk_locate_disklabel(cxt, kGptBackupEntriesArea, &name, &entriesOffset, &entriesSize) !=
          0 ||
      headerOffset / sectorSize + 1 == totalSectors) {
    return lastUsable;
  }
  // The backup header in the last sector, its entries right before it.
  const std::uint64_t entrySectors = (entriesSize + sectorSize - 1) / sectorSize;
  if (totalSectors < entrySectors + 2 || totalSectors - 2 - entrySectors < lastUsable) {
    return lastUsable;  // a disk smaller than its table says: its check refuses it
  }
  return totalSectors - 2 - entrySectors;
}

}  // namespace

// The label of an assigned context, or the reason it is not one we handle.
FdiskResult Describe(fdisk_context* cxt, FdiskLabel& label) {
  label = FdiskLabel{};
  label.SectorSize = static_cast<std::uint32_t>(fdisk_get_sector_size(cxt));
  label.TotalSectors = fdisk_get_nsectors(cxt);
  if (!fdisk_has_label(cxt)) return {};
  char* id = nullptr;
  if (fdisk_is_label(cxt, DOS)) {
    label.Kind = FdiskLabelKind::Mbr;
    label.FirstLba = fdisk_get_first_lba(cxt);
    if (fdisk_get_disklabel_id(cxt, &id) == 0 && id != nullptr) {
      label.MbrId = static_cast<std::uint32_t>(std::strtoul(id, nullptr, 16));
    }
  } else if (fdisk_is_label(cxt, GPT)) {
    label.Kind = FdiskLabelKind::Gpt;
    if (fdisk_get_disklabel_id(cxt, &id) == 0 && id != nullptr) label.DiskGuid = ParseGuid(id);
    label.FirstUsableLba = fdisk_get_first_lba(cxt);
    label.LastUsableLba = LastUsableAtEnd(cxt, label.TotalSectors, label.SectorSize);
    label.MaxEntries = static_cast<std::uint32_t>(fdisk_get_npartitions(cxt));
  } else {
    const char* name = fdisk_label_get_name(fdisk_get_label(cxt, nullptr));
    return {std::string("a partition table of kind ") + (name != nullptr ? name : "?") +
            ", which is not handled"};
  }
  std::free(id);
  label.Entries = CollectEntries(cxt, label.Kind == FdiskLabelKind::Gpt);
  return {};
}

namespace {

bool IsProtectiveOnly(const FdiskLabel& label) {
  return label.Kind == FdiskLabelKind::Mbr &&
         std::any_of(label.Entries.begin(), label.Entries.end(),
                     [](const FdiskEntry& e) { return e.MbrType == kProtectiveMbrType; });
}

// A GPT header's signature in the sector after the MBR.
bool HasGptHeader(int fd, std::uint32_t sectorSize) {
  char signature[8] = {};
  return ::pread(fd, signature, sizeof(signature), static_cast<off_t>(sectorSize)) ==
             static_cast<ssize_t>(sizeof(signature)) &&
         std::memcmp(signature, "EFI PART", sizeof(signature)) == 0;
}

}  // namespace

std::vector<AreaPlace> LocateTable(fdisk_context* cxt, bool gpt) {
  static const char* const kGptNames[] = {"pmbr", "gpt-header", "gpt-entries", "gpt-backup-entries",
                                          "gpt-backup-header"};
  std::vector<AreaPlace> places;
  for (int n = 0; !gpt || n < static_cast<int>(std::size(kGptNames)); ++n) {
    const char* name = nullptr;
    AreaPlace place;
    if (fdisk_locate_disklabel(cxt, n, &name, &place.Offset, &place.Size) != 0) break;
    place.Name = gpt ? kGptNames[n] : (n == 0 ? "mbr" : "ebr");
    places.push_back(std::move(place));
  }
  return places;
}

// Reads the table behind `fd`: with the device's own sector size on a block
// device; on an image file with 512, or 4096 when only that finds a GPT.
// Leaves the context it read with in `context`.
FdiskResult ProbeTable(int fd, const std::string& path, bool blockDevice, bool readOnly,
                       FdiskContext& context, FdiskLabel& label, std::vector<std::string>& messages,
                       std::uint32_t sectorSize) {
  if (sectorSize == 0 && !blockDevice) sectorSize = 512;
  const int rc = Assign(context, fd, path, readOnly, sectorSize, messages);
  if (rc != 0) return {"cannot read " + path + ": " + ErrnoText(rc)};
  FdiskResult described = Describe(context.Handle, label);
  const bool mayBeLargeSectors = !blockDevice && sectorSize == 512 && described.Ok() &&
                                 (label.Kind == FdiskLabelKind::None || IsProtectiveOnly(label));
  if (mayBeLargeSectors) {
    FdiskContext large;
    FdiskLabel largeLabel;
    std::vector<std::string> largeMessages;
    if (Assign(large, fd, path, readOnly, kLargeSectorSize, largeMessages) == 0 &&
        Describe(large.Handle, largeLabel).Ok() && largeLabel.Kind == FdiskLabelKind::Gpt) {
      context.Close();
      // The messages are those of the read that stays (which GPT copy it mended), and
      // its callback points at them.
      messages = std::move(largeMessages);
      fdisk_set_ask(large.Handle, CollectMessages, &messages);
      context = std::move(large);
      label = std::move(largeLabel);
      return {};
    }
  }
  if (described.Ok() && IsProtectiveOnly(label)) {
    return {path + ": a protective MBR whose GPT cannot be read (both GPT headers are damaged)"};
  }
  if (described.Ok() && label.Kind == FdiskLabelKind::Mbr && HasGptHeader(fd, label.SectorSize)) {
    // Some programs take the GPT, others the MBR: changing either one would
    // change a disk other than the one the user sees.
    return {path +
            ": an MBR over a GPT (the disk holds both tables, so which one is meant "
            "cannot be told)"};
  }
  return described;
}

}  // namespace hibernest
