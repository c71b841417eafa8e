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
#include <thread>
#include <utility>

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

// Frees a context on a descriptor the caller owns; the descriptor stays open.
// libfdisk never closes such a descriptor, but detaching it calls fsync(),
// which only a writer needs; nosync keeps it from calling the global sync().
void Detach(fdisk_context* cxt) {
  if (cxt == nullptr) return;
  if (fdisk_get_devfd(cxt) >= 0 && !fdisk_is_readonly(cxt)) fdisk_deassign_device(cxt, 1);
  fdisk_unref_context(cxt);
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
  if (readOnly) fdisk_enable_listonly(context.Handle, 1);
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

// The label of an assigned context, or the reason it is not one we handle.
FdiskResult Describe(fdisk_context* cxt, FdiskLabel& label) {
  label = FdiskLabel{};
  label.SectorSize = static_cast<std::uint32_t>(fdisk_get_sector_size(cxt));
  label.TotalSectors = fdisk_get_nsectors(cxt);
  if (!fdisk_has_label(cxt)) return {};
  char* id = nullptr;
  if (fdisk_is_label(cxt, DOS)) {
    label.Kind = FdiskLabelKind::Mbr;
    if (fdisk_get_disklabel_id(cxt, &id) == 0 && id != nullptr) {
      label.MbrId = static_cast<std::uint32_t>(std::strtoul(id, nullptr, 16));
    }
  } else if (fdisk_is_label(cxt, GPT)) {
    label.Kind = FdiskLabelKind::Gpt;
    if (fdisk_get_disklabel_id(cxt, &id) == 0 && id != nullptr) label.DiskGuid = ParseGuid(id);
    label.FirstUsableLba = fdisk_get_first_lba(cxt);
    label.LastUsableLba = fdisk_get_last_lba(cxt);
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

std::string GuidText(const Guid& guid) {
  const std::string braced = guid.ToString();
  return braced.substr(1, braced.size() - 2);
}

}  // namespace

const FdiskEntry* FdiskLabel::Find(std::int32_t partNum) const {
  for (const FdiskEntry& entry : Entries) {
    if (entry.PartNum == partNum) return &entry;
  }
  return nullptr;
}

FdiskTable::Opened FdiskTable::Open(const std::string& path, Access access) {
  Opened result;
  const bool readOnly = access == Access::ReadOnly;
  const int fd = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) {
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
  fdisk_parttype* parsed = ParseType(Context_, GuidText(type));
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
  int rc = fdisk_partition_set_uuid(pa, GuidText(id).c_str());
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

FdiskWriteResult FdiskTable::Write() {
  FdiskWriteResult result;
  if (!Writable_) {
    result.Error = Path_ + " is open for reading only";
    return result;
  }
  if (!Changed_) return result;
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
  if (IsBlockDevice_ && Original_ != nullptr) {
    // Partition by partition (add, remove, resize), so a mounted partition that
    // did not change does not stand in the way as it does for a full re-read.
    result.KernelNotified = fdisk_reread_changes(Context_, Original_) == 0;
  }
  if (Original_ != nullptr) fdisk_unref_table(Original_);
  Original_ = nullptr;
  if (fdisk_get_partitions(Context_, &Original_) != 0) Original_ = nullptr;
  return result;
}

}  // namespace hibernest
