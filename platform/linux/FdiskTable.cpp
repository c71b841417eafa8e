#include "platform/linux/FdiskTable.h"

#include <fcntl.h>
#include <libfdisk/libfdisk.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>
#include <utility>

#include "platform/linux/KernelPartitions.h"

namespace hibernest {
namespace {

constexpr std::uint8_t kProtectiveMbrType = 0xEE;
constexpr std::uint32_t kLargeSectorSize = 4096;
// How long a write waits for the whole-disk lock that udev may hold briefly.
constexpr auto kLockWait = std::chrono::seconds(10);
constexpr auto kLockRetry = std::chrono::milliseconds(50);

bool IsContainerType(std::uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

std::string ErrnoText(int error) { return std::strerror(error < 0 ? -error : error); }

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

std::string Joined(const std::vector<std::string>& messages) {
  std::string text;
  for (const std::string& message : messages) {
    if (!text.empty()) text += "; ";
    text += message;
  }
  return text;
}

// Frees a context on a descriptor the caller owns; the descriptor stays open
// (libfdisk never closes one it did not open). The context is not detached
// from its device first: that would fsync() again what FdiskTable::Write has
// flushed already, and a context never writes outside Write.
void Detach(fdisk_context* cxt) {
  if (cxt != nullptr) fdisk_unref_context(cxt);
}

// A libfdisk context on a descriptor the caller owns.
struct Context {
  fdisk_context* Handle = nullptr;

  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  Context(Context&& other) noexcept : Handle(std::exchange(other.Handle, nullptr)) {}
  Context& operator=(Context&& other) noexcept {
    std::swap(Handle, other.Handle);
    return *this;
  }
  ~Context() { Close(); }

  void Close() {
    Detach(Handle);
    Handle = nullptr;
  }
  fdisk_context* Release() { return std::exchange(Handle, nullptr); }
};

// Assigns the descriptor to a new context; `sectorSize` 0 keeps the device's own.
int Assign(Context& context, int fd, const std::string& path, bool readOnly,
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

// Reads the table behind `fd`: with the device's own sector size on a block
// device; on an image file with 512, or 4096 when only that finds a GPT.
// Leaves the context it read with in `context`.
FdiskResult Probe(int fd, const std::string& path, bool blockDevice, bool readOnly,
                  Context& context, FdiskLabel& label, std::vector<std::string>& messages,
                  std::uint32_t sectorSize = 0) {
  if (sectorSize == 0 && !blockDevice) sectorSize = 512;
  const int rc = Assign(context, fd, path, readOnly, sectorSize, messages);
  if (rc != 0) return {"cannot read " + path + ": " + ErrnoText(rc)};
  FdiskResult described = Describe(context.Handle, label);
  const bool mayBeLargeSectors = !blockDevice && sectorSize == 512 && described.Ok() &&
                                 (label.Kind == FdiskLabelKind::None || IsProtectiveOnly(label));
  if (mayBeLargeSectors) {
    Context large;
    FdiskLabel largeLabel;
    std::vector<std::string> largeMessages;
    if (Assign(large, fd, path, readOnly, kLargeSectorSize, largeMessages) == 0 &&
        Describe(large.Handle, largeLabel).Ok() && largeLabel.Kind == FdiskLabelKind::Gpt) {
      context.Close();
      // The callback points at the messages of the context that stays.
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

bool LockWholeDisk(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kLockRetry);
  }
}

// A type of the label's own kind from its text: hex digits for MBR, a GUID for GPT.
fdisk_parttype* ParseType(fdisk_context* cxt, const std::string& text) {
  return fdisk_label_advparse_parttype(fdisk_get_label(cxt, nullptr), text.c_str(),
                                       FDISK_PARTTYPE_PARSE_DATA);
}

}  // namespace

FdiskTable::Opened FdiskTable::Open(const std::string& path, Access access) {
  Opened result;
  const bool readOnly = access == Access::ReadOnly;
  const int fd = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) {
    result.Unwritable = errno == EROFS || errno == EACCES || errno == EPERM;
    result.Error = "cannot open " + path + ": " + ErrnoText(errno);
    return result;
  }
  result.CouldOpen = true;
  std::unique_ptr<FdiskTable> table(new FdiskTable());
  table->Path_ = path;
  table->Fd_ = fd;
  table->Writable_ = !readOnly;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !(S_ISBLK(info.st_mode) || S_ISREG(info.st_mode))) {
    result.Error = path + " is neither a block device nor an image file";
    return result;
  }
  table->IsBlockDevice_ = S_ISBLK(info.st_mode);
  if (!readOnly && !LockWholeDisk(fd)) {
    result.Error = "cannot lock " + path + ": the disk is in use";
    result.InUse = true;
    return result;
  }
  Context context;
  FdiskResult probed =
      Probe(fd, path, table->IsBlockDevice_, readOnly, context, table->Label_, table->Messages_);
  if (!probed.Ok()) {
    result.Error = probed.Error;
    return result;
  }
  table->Context_ = context.Release();
  table->KernelFollowed_ =
      !readOnly && table->IsBlockDevice_ && KernelKnowsExactly(fd, table->Label_);
  table->FixedOnReading_ =
      !readOnly && fdisk_label_is_changed(fdisk_get_label(table->Context_, nullptr)) != 0;
  if (!readOnly && fdisk_get_partitions(table->Context_, &table->Original_) != 0) {
    table->Original_ = nullptr;
  }
  result.Table = std::move(table);
  return result;
}

std::optional<FdiskLabel> FdiskTable::Read(const std::string& path, std::string* error) {
  Opened opened = Open(path, Access::ReadOnly);
  if (!opened.Table) {
    if (error != nullptr) *error = opened.Error;
    return std::nullopt;
  }
  return std::move(opened.Table->Label_);
}

FdiskTable::~FdiskTable() {
  if (Original_ != nullptr) fdisk_unref_table(Original_);
  Detach(Context_);
  if (Fd_ >= 0) ::close(Fd_);  // also gives up the whole-disk lock
}

FdiskResult FdiskTable::CheckUsed(std::int32_t partNum, FdiskLabelKind kind) const {
  if (!Writable_) return {Path_ + " is open for reading only"};
  if (Label_.Kind == FdiskLabelKind::None) return {Path_ + " has no partition table"};
  if (Label_.Kind != kind) {
    return {Path_ + ": the partition table is not " +
            (kind == FdiskLabelKind::Mbr ? "an MBR" : "a GPT")};
  }
  const FdiskEntry* entry = Label_.Find(partNum);
  // libfdisk would accept a change of an unused slot and write a phantom entry.
  if (entry == nullptr || partNum < 1 ||
      fdisk_is_partition_used(Context_, static_cast<std::size_t>(partNum - 1)) == 0) {
    return {Path_ + ": partition " + std::to_string(partNum) + " is not in use"};
  }
  if (entry->IsContainer) {
    return {Path_ + ": partition " + std::to_string(partNum) +
            " is an extended partition, which is never changed"};
  }
  return {};
}

FdiskResult FdiskTable::Refresh() {
  Changed_ = true;
  const std::uint32_t sectorSize = Label_.SectorSize;
  FdiskResult described = Describe(Context_, Label_);
  Label_.SectorSize = sectorSize;
  return described;
}

FdiskResult FdiskTable::SetMbrType(std::int32_t partNum, std::uint8_t type) {
  if (FdiskResult used = CheckUsed(partNum, FdiskLabelKind::Mbr); !used.Ok()) return used;
  if (type == 0) return {"type 0 marks an empty slot: delete the partition instead"};
  if (IsContainerType(type) || type == kProtectiveMbrType) {
    return {"a partition is never turned into an extended or protective one"};
  }
  char text[3];
  std::snprintf(text, sizeof(text), "%02x", type);
  fdisk_parttype* parsed = ParseType(Context_, text);
  if (parsed == nullptr) return {"libfdisk does not take the type " + std::string(text)};
  const int rc = fdisk_set_partition_type(Context_, static_cast<std::size_t>(partNum - 1), parsed);
  fdisk_unref_parttype(parsed);
  if (rc != 0) return {"cannot set the type of partition " + std::to_string(partNum)};
  return Refresh();
}

FdiskResult FdiskTable::SetGptType(std::int32_t partNum, const Guid& type) {
  if (FdiskResult used = CheckUsed(partNum, FdiskLabelKind::Gpt); !used.Ok()) return used;
  if (type.IsZero()) return {"the zero type marks an empty entry: delete the partition instead"};
  fdisk_parttype* parsed = ParseType(Context_, type.ToPlainString());
  if (parsed == nullptr) return {"libfdisk does not take the type " + type.ToString()};
  const int rc = fdisk_set_partition_type(Context_, static_cast<std::size_t>(partNum - 1), parsed);
  fdisk_unref_parttype(parsed);
  if (rc != 0) return {"cannot set the type of partition " + std::to_string(partNum)};
  return Refresh();
}

FdiskResult FdiskTable::SetGptUniqueGuid(std::int32_t partNum, const Guid& id) {
  if (FdiskResult used = CheckUsed(partNum, FdiskLabelKind::Gpt); !used.Ok()) return used;
  if (id.IsZero()) return {"a partition's unique GUID is never zero"};
  fdisk_partition* pa = fdisk_new_partition();
  int rc = fdisk_partition_set_uuid(pa, id.ToPlainString().c_str());
  if (rc == 0) rc = fdisk_set_partition(Context_, static_cast<std::size_t>(partNum - 1), pa);
  fdisk_unref_partition(pa);
  if (rc != 0) return {"cannot set the unique GUID of partition " + std::to_string(partNum)};
  return Refresh();
}

FdiskResult FdiskTable::SetGptAttributes(std::int32_t partNum, std::uint64_t attributes) {
  if (FdiskResult used = CheckUsed(partNum, FdiskLabelKind::Gpt); !used.Ok()) return used;
  if (fdisk_gpt_set_partition_attrs(Context_, static_cast<std::size_t>(partNum - 1), attributes) !=
      0) {
    return {"cannot set the attributes of partition " + std::to_string(partNum)};
  }
  return Refresh();
}

FdiskResult FdiskTable::SetGptName(std::int32_t partNum, const std::string& name) {
  if (FdiskResult used = CheckUsed(partNum, FdiskLabelKind::Gpt); !used.Ok()) return used;
  fdisk_partition* pa = fdisk_new_partition();
  int rc = fdisk_partition_set_name(pa, name.c_str());
  if (rc == 0) rc = fdisk_set_partition(Context_, static_cast<std::size_t>(partNum - 1), pa);
  fdisk_unref_partition(pa);
  if (rc != 0) return {"cannot set the name of partition " + std::to_string(partNum)};
  return Refresh();
}

FdiskResult FdiskTable::Delete(std::int32_t partNum) {
  if (FdiskResult used = CheckUsed(partNum, Label_.Kind); !used.Ok()) return used;
  if (fdisk_delete_partition(Context_, static_cast<std::size_t>(partNum - 1)) != 0) {
    return {"cannot delete partition " + std::to_string(partNum)};
  }
  return Refresh();
}

namespace {

// The sectors [first, last] overlap none of the entries (a logical entry
// together with its boot record) for which `counts` holds.
template <typename Counts>
std::string OverlapWith(const FdiskLabel& label, std::uint64_t first, std::uint64_t last,
                        Counts counts) {
  for (const FdiskEntry& e : label.Entries) {
    if (!counts(e)) continue;
    const std::uint64_t from =
        e.IsLogical ? std::min(e.BootRecordSector, e.StartSector) : e.StartSector;
    const std::uint64_t to = e.StartSector + e.SizeSectors - 1;
    if (first <= to && from <= last) {
      return "it would overlap partition " + std::to_string(e.PartNum) +
             (e.IsLogical ? " or its boot record" : "");
    }
  }
  return {};
}

constexpr std::uint64_t kMbrField = 0xFFFFFFFFull;

}  // namespace

FdiskResult FdiskTable::AddPartition(const FdiskNewPartition& wanted) {
  if (!Writable_) return {Path_ + " is open for reading only"};
  if (Broken_) return {Path_ + ": an earlier edit failed; the table is not changed further"};
  const std::string name = "partition " + std::to_string(wanted.PartNum);
  const FdiskLabel& label = Label_;
  const std::uint64_t first = wanted.StartSector;
  const std::uint64_t last = first + wanted.SizeSectors - 1;
  if (wanted.SizeSectors == 0 || last < first) return {name + " needs a size"};
  std::uint64_t record = 0;
  std::string overlap;
  if (label.Kind == FdiskLabelKind::Gpt) {
    if (wanted.Logical) return {"a GPT has no logical partitions"};
    if (wanted.PartNum < 1 || wanted.PartNum > static_cast<std::int32_t>(label.MaxEntries)) {
      return {name + " is outside the GPT's " + std::to_string(label.MaxEntries) + " entries"};
    }
    if (label.Find(wanted.PartNum) != nullptr ||
        fdisk_is_partition_used(Context_, static_cast<std::size_t>(wanted.PartNum - 1)) != 0) {
      return {name + " is an entry in use"};
    }
    if (first < label.FirstUsableLba || last > label.LastUsableLba) {
      return {name + " would lie outside the usable sectors " +
              std::to_string(label.FirstUsableLba) + " to " + std::to_string(label.LastUsableLba)};
    }
    overlap = OverlapWith(label, first, last, [](const FdiskEntry&) { return true; });
  } else if (label.Kind == FdiskLabelKind::Mbr) {
    if (first > kMbrField || wanted.SizeSectors > kMbrField || last > kMbrField ||
        last >= label.TotalSectors || first < std::max<std::uint64_t>(label.FirstLba, 1)) {
      return {name + " would lie outside the sectors an MBR can use on " + Path_};
    }
    if (wanted.Logical) {
      const FdiskEntry* container = label.Container();
      if (container == nullptr) return {Path_ + " has no extended partition"};
      std::int32_t logicals = 0;
      for (const FdiskEntry& e : label.Entries) logicals += e.IsLogical ? 1 : 0;
      if (wanted.PartNum != 5 + logicals) {
        return {"a new logical partition goes at the end of the chain, as partition " +
                std::to_string(5 + logicals)};
      }
      // Where libfdisk puts its boot record: at the container's start for the
      // first logical partition, FirstLba sectors before it for any other.
      record = logicals == 0 ? container->StartSector : first - label.FirstLba;
      if (logicals != 0 && record == container->StartSector) record += 1;
      const std::uint64_t containerLast = container->StartSector + container->SizeSectors - 1;
      if (first < label.FirstLba || record < container->StartSector || record >= first ||
          last > containerLast) {
        return {name + " and its boot record would not fit inside the extended partition"};
      }
      overlap = OverlapWith(label, record, last, [](const FdiskEntry& e) { return e.IsLogical; });
    } else {
      if (wanted.PartNum < 1 || wanted.PartNum > 4 || label.Find(wanted.PartNum) != nullptr ||
          fdisk_is_partition_used(Context_, static_cast<std::size_t>(wanted.PartNum - 1)) != 0) {
        return {name + " is not a free primary slot"};
      }
      overlap = OverlapWith(label, first, last, [](const FdiskEntry& e) { return !e.IsLogical; });
    }
  } else {
    return {Path_ + " has no partition table"};
  }
  if (!overlap.empty()) return {name + " cannot be added: " + overlap};

  char mbrType[3];
  std::snprintf(mbrType, sizeof(mbrType), "%02x", wanted.MbrType);
  const std::string typeText =
      label.Kind == FdiskLabelKind::Gpt ? wanted.TypeGuid.ToPlainString() : std::string(mbrType);
  if (label.Kind == FdiskLabelKind::Mbr &&
      (wanted.MbrType == 0 || IsContainerType(wanted.MbrType) ||
       wanted.MbrType == kProtectiveMbrType)) {
    return {"a new partition is never empty, extended or protective"};
  }
  if (label.Kind == FdiskLabelKind::Gpt && wanted.TypeGuid.IsZero()) {
    return {"a new partition needs a type"};
  }
  fdisk_parttype* type = ParseType(Context_, typeText);
  if (type == nullptr) return {"libfdisk does not take the type " + typeText};
  fdisk_partition* pa = fdisk_new_partition();
  int rc = pa == nullptr ? -ENOMEM : 0;
  if (rc == 0) rc = fdisk_partition_set_start(pa, first);
  // Not explicit, libfdisk would cut the size down to its alignment.
  if (rc == 0) rc = fdisk_partition_set_size(pa, wanted.SizeSectors);
  if (rc == 0) rc = fdisk_partition_size_explicit(pa, 1);
  if (rc == 0 && !wanted.Logical) {
    rc = fdisk_partition_set_partno(pa, static_cast<std::size_t>(wanted.PartNum - 1));
  }
  if (rc == 0) rc = fdisk_partition_set_type(pa, type);
  const std::vector<FdiskEntry> before = label.Entries;
  Messages_.clear();
  std::size_t added = 0;
  if (rc == 0) {
    Broken_ = true;  // until the result is seen to be exactly as asked
    rc = fdisk_add_partition(Context_, pa, &added);
  }
  fdisk_unref_partition(pa);
  fdisk_unref_parttype(type);
  if (rc != 0) {
    return {"libfdisk did not add " + name + ": " +
            (Messages_.empty() ? ErrnoText(rc) : Joined(Messages_))};
  }
  if (FdiskResult described = Refresh(); !described.Ok()) return described;
  const FdiskEntry* entry = Label_.Find(static_cast<std::int32_t>(added + 1));
  std::vector<FdiskEntry> others = Label_.Entries;
  others.erase(std::remove_if(others.begin(), others.end(),
                              [&](const FdiskEntry& e) { return e.PartNum == wanted.PartNum; }),
               others.end());
  if (entry == nullptr || entry->PartNum != wanted.PartNum || entry->StartSector != first ||
      entry->SizeSectors != wanted.SizeSectors || entry->IsLogical != wanted.Logical ||
      (wanted.Logical && entry->BootRecordSector != record) || others != before) {
    return {"libfdisk added " + name + " otherwise than asked; nothing will be written"};
  }
  if (std::string problem = Label_.Problem(); !problem.empty()) {
    return {"adding " + name + " gives a table that fails its check: " + problem};
  }
  Broken_ = false;
  return {};
}

FdiskResult FdiskTable::Resize(std::int32_t partNum, std::uint64_t sizeSectors) {
  if (FdiskResult used = CheckUsed(partNum, Label_.Kind); !used.Ok()) return used;
  if (Broken_) return {Path_ + ": an earlier edit failed; the table is not changed further"};
  const std::string name = "partition " + std::to_string(partNum);
  const FdiskEntry current = *Label_.Find(partNum);
  const std::uint64_t first = current.StartSector;
  const std::uint64_t last = first + sizeSectors - 1;
  if (sizeSectors == 0 || last < first) return {name + " needs a size"};
  if (sizeSectors == current.SizeSectors) return {};
  std::string overlap;
  const auto others = [&](const FdiskEntry& e) { return e.PartNum != partNum; };
  if (Label_.Kind == FdiskLabelKind::Gpt) {
    if (last > Label_.LastUsableLba) {
      return {name + " would end past the last usable sector " +
              std::to_string(Label_.LastUsableLba)};
    }
    overlap = OverlapWith(Label_, first, last, others);
  } else if (current.IsLogical) {
    const FdiskEntry* container = Label_.Container();
    if (container == nullptr || last > container->StartSector + container->SizeSectors - 1) {
      return {name + " would end past the extended partition"};
    }
    overlap = OverlapWith(Label_, first, last,
                          [&](const FdiskEntry& e) { return e.IsLogical && others(e); });
  } else {
    if (sizeSectors > kMbrField || last >= Label_.TotalSectors) {
      return {name + " would end past the sectors an MBR can use on " + Path_};
    }
    overlap = OverlapWith(Label_, first, last,
                          [&](const FdiskEntry& e) { return !e.IsLogical && others(e); });
  }
  if (!overlap.empty()) return {name + " cannot grow that far: " + overlap};

  fdisk_partition* pa = nullptr;
  int rc = 0;
  if (Label_.Kind == FdiskLabelKind::Mbr) {
    // The entry as it is, so that its type and boot flag are written back unchanged.
    rc = fdisk_get_partition(Context_, static_cast<std::size_t>(partNum - 1), &pa);
  } else {
    pa = fdisk_new_partition();
    rc = pa == nullptr ? -ENOMEM : 0;
  }
  if (rc == 0) rc = fdisk_partition_set_size(pa, sizeSectors);
  const std::vector<FdiskEntry> before = Label_.Entries;
  Messages_.clear();
  if (rc == 0) {
    Broken_ = true;  // until the result is seen to be exactly as asked
    rc = fdisk_set_partition(Context_, static_cast<std::size_t>(partNum - 1), pa);
  }
  if (pa != nullptr) fdisk_unref_partition(pa);
  if (rc != 0) {
    return {"libfdisk did not resize " + name + ": " +
            (Messages_.empty() ? ErrnoText(rc) : Joined(Messages_))};
  }
  if (FdiskResult described = Refresh(); !described.Ok()) return described;
  std::vector<FdiskEntry> expected = before;
  for (FdiskEntry& e : expected) {
    if (e.PartNum == partNum) e.SizeSectors = sizeSectors;
  }
  if (Label_.Entries != expected) {
    return {"libfdisk resized " + name + " otherwise than asked; nothing will be written"};
  }
  if (std::string problem = Label_.Problem(); !problem.empty()) {
    return {"resizing " + name + " gives a table that fails its check: " + problem};
  }
  Broken_ = false;
  return {};
}

namespace {

// One run of bytes that holds a table, as libfdisk locates it.
struct AreaPlace {
  std::string Name;
  std::uint64_t Offset = 0;
  std::size_t Size = 0;
};

// Where the context's table lies: the MBR and the logical partitions' boot
// records, or the protective MBR and both copies of the GPT.
std::vector<AreaPlace> Locate(fdisk_context* cxt, bool gpt) {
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

}  // namespace

std::optional<std::vector<FdiskArea>> FdiskTable::Areas(std::string* error) const {
  const bool gpt = Label_.Kind == FdiskLabelKind::Gpt;
  std::vector<AreaPlace> places;
  if (Label_.Kind != FdiskLabelKind::None) places = Locate(Context_, gpt);
  if (gpt && FixedOnReading_) {
    // The backup copy is where the next write puts it, at the disk's end; a
    // restore must also put back the one the table names now.
    Context onDisk;
    FdiskLabel read;
    std::vector<std::string> messages;
    if (!Probe(Fd_, Path_, IsBlockDevice_, true, onDisk, read, messages, Label_.SectorSize).Ok()) {
      if (error != nullptr) *error = "cannot read the table of " + Path_ + " as it is on the disk";
      return std::nullopt;
    }
    for (const AreaPlace& place : Locate(onDisk.Handle, true)) {
      const bool known = std::any_of(places.begin(), places.end(),
                                     [&](const AreaPlace& p) { return p.Offset == place.Offset; });
      if (!known) places.push_back(place);
    }
  }
  std::vector<FdiskArea> areas;
  const std::uint64_t sectorSize = Label_.SectorSize;
  for (const AreaPlace& place : places) {
    FdiskArea area;
    area.Name = place.Name;
    area.Offset = place.Offset - place.Offset % sectorSize;
    const std::uint64_t end = place.Offset + place.Size;
    const std::uint64_t whole = (end - area.Offset + sectorSize - 1) / sectorSize * sectorSize;
    area.Bytes.resize(whole);
    std::size_t done = 0;
    while (done < whole) {
      const ssize_t got = ::pread(Fd_, area.Bytes.data() + done, whole - done,
                                  static_cast<off_t>(area.Offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        if (error != nullptr) {
          *error = "cannot read the " + area.Name + " of " + Path_ + ": " +
                   (got < 0 ? ErrnoText(errno) : std::string("the disk ends before it"));
        }
        return std::nullopt;
      }
      done += static_cast<std::size_t>(got);
    }
    areas.push_back(std::move(area));
  }
  // An extended partition without logical ones: its first sector is where the
  // first boot record will go, so it belongs to what a restore must put back.
  const FdiskEntry* container = Label_.Container();
  if (container != nullptr && areas.size() == 1) {
    FdiskArea area;
    area.Name = "ebr";
    area.Offset = container->StartSector * sectorSize;
    area.Bytes.resize(sectorSize);
    if (::pread(Fd_, area.Bytes.data(), sectorSize, static_cast<off_t>(area.Offset)) !=
        static_cast<ssize_t>(sectorSize)) {
      if (error != nullptr) *error = "cannot read the extended partition of " + Path_;
      return std::nullopt;
    }
    areas.push_back(std::move(area));
  }
  return areas;
}

std::string FdiskTable::TellKernel() {
  if (Original_ == nullptr) return "the partitions as they were could not be listed";
  // Partition by partition (add, remove, resize), so a mounted partition that
  // did not change does not stand in the way as it does for a full re-read.
  Messages_.clear();
  const int rc = fdisk_reread_changes(Context_, Original_);
  // libfdisk only warns when the kernel refuses a partition (one held open),
  // so where the kernel knew the table before, its list must now be the new table.
  const bool told = KernelFollowed_ ? KernelKnowsExactly(Fd_, Label_) : rc == 0;
  if (told) return {};
  if (!Messages_.empty()) return Joined(Messages_);
  return rc != 0 ? ErrnoText(rc) : "the kernel's partitions differ from the table";
}

FdiskWriteResult FdiskTable::Write() {
  FdiskWriteResult result;
  if (!Writable_) {
    result.Error = Path_ + " is open for reading only";
    return result;
  }
  if (Broken_) {
    result.Error = Path_ + ": an edit went wrong part way, so the table is not written";
    return result;
  }
  if (!Changed_) return result;
  if (std::string problem = Label_.Problem(); !problem.empty()) {
    result.Error = Path_ + ": the changed table fails its check: " + problem;
    return result;
  }
  Messages_.clear();
  // Never write a table that libfdisk itself finds fault with.
  if (fdisk_verify_disklabel(Context_) != 0) {
    result.Error = Path_ + ": the changed table does not pass its check: " + Joined(Messages_);
    return result;
  }
  if (const int rc = fdisk_write_disklabel(Context_); rc != 0) {
    result.Error = "cannot write the partition table of " + Path_ + ": " + ErrnoText(rc);
    return result;
  }
  if (::fsync(Fd_) != 0) {
    result.Error = "cannot flush " + Path_ + ": " + ErrnoText(errno);
    return result;
  }
  Changed_ = false;
  // Read the table back through a descriptor of its own, with the same sector size.
  const int readFd = ::open(Path_.c_str(), O_RDONLY | O_CLOEXEC);
  Context readBack;
  FdiskLabel written;
  std::vector<std::string> readMessages;
  FdiskResult read = readFd < 0
                         ? FdiskResult{"cannot open " + Path_ + " again: " + ErrnoText(errno)}
                         : Probe(readFd, Path_, IsBlockDevice_, true, readBack, written,
                                 readMessages, Label_.SectorSize);
  readBack.Close();
  if (readFd >= 0) ::close(readFd);
  if (!read.Ok()) {
    result.Error = "the written table of " + Path_ + " cannot be read back: " + read.Error;
  } else if (written.Kind != Label_.Kind || written.Entries != Label_.Entries) {
    result.Error = "the written table of " + Path_ + " reads back differently";
  }
  if (IsBlockDevice_) result.KernelProblem = TellKernel();
  if (Original_ != nullptr) fdisk_unref_table(Original_);
  Original_ = nullptr;
  if (fdisk_get_partitions(Context_, &Original_) != 0) Original_ = nullptr;
  return result;
}

}  // namespace hibernest
