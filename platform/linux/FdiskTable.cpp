/*
 * Opens the partition table of a disk or image through libfdisk, keeps it as a context plus a
 * plain label, and carries edits from memory to the disk. An edit is checked against the label,
 * applied to the context, and the label is then read from the context again, so later checks see
 * the new state. Nothing reaches the disk until Write, which saves the old sectors, writes,
 * flushes, reads back, restores on failure and finally informs the kernel. The Changed_ and
 * Broken_ flags tie the steps together: the first says there is something to write, the second
 * bars writing for good.
 */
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

#include "platform/linux/FdiskContext.h"
#include "platform/linux/GptCopies.h"
#include "platform/linux/KernelPartitions.h"
#include "platform/linux/WrittenTable.h"

namespace hibernest {
namespace {

// How long a write waits for the whole-disk lock that udev may hold briefly.
constexpr auto kLockWait = std::chrono::seconds(10);
// With a limit of 10 seconds this comes to about 200 tries at the most.
constexpr auto kLockRetry = std::chrono::milliseconds(50);

// Polls instead of blocking, because a blocking flock() has no time limit. The lock belongs to the
// open file description, so it lasts until the descriptor is closed and needs no unlock call.
bool LockWholeDisk(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    // A lock held elsewhere or a signal is worth another try; other errors would not go away by
    // waiting.
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    // Checked after the attempt, so the lock is tried at least once. The steady clock keeps a
    // change of the system time from stretching or cutting the wait.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kLockRetry);
  }
}

// A type of the label's own kind from its text: hex digits for MBR, a GUID for GPT.
fdisk_parttype* ParseType(fdisk_context* cxt, const std::string& text) {
  // The DATA flag makes libfdisk take the text as a type code only, not as an alias or a position
  // in its list of types. The result is null when the text cannot be parsed; otherwise the caller
  // holds a reference and must drop it with fdisk_unref_parttype.
  return fdisk_label_advparse_parttype(fdisk_get_label(cxt, nullptr), text.c_str(),
                                       FDISK_PARTTYPE_PARSE_DATA);
}

}  // namespace

// Sets up the table in stages, and result.Table is filled only at the very end, so a caller sees
// either a complete table or null with a reason. For writing, the lock is taken before the table
// is read: otherwise another program that honours the lock could change the disk between the
// reading and a later write.
FdiskTable::Opened FdiskTable::Open(const std::string& path, Access access) {
  Opened result;
  const bool readOnly = access == Access::ReadOnly;
  const int fd = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) {
    // Tells a path that may not be written apart from one that is missing or fails otherwise,
    // which leaves the flag false.
    result.Unwritable = errno == EROFS || errno == EACCES || errno == EPERM;
    result.Error = "cannot open " + path + ": " + ErrnoText(errno);
    return result;
  }
  result.CouldOpen = true;
  // The constructor is private, so std::make_unique cannot be used. Once the table owns the
  // descriptor, each early return below closes it, and releases the lock, through the destructor.
  std::unique_ptr<FdiskTable> table(new FdiskTable());
  table->Path_ = path;
  table->Fd_ = fd;
  table->Writable_ = !readOnly;
  struct stat info {};
  // Character devices, directories and pipes are refused here, before libfdisk gets to see the
  // descriptor.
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
  // Declared after the table, so on a failed probe it is destroyed first and the libfdisk context
  // is freed while its descriptor is still open.
  FdiskContext context;
  FdiskResult probed = ProbeTable(fd, path, table->IsBlockDevice_, readOnly, context, table->Label_,
                                  table->Messages_);
  if (!probed.Ok()) {
    result.Error = probed.Error;
    return result;
  }
  // Ownership passes to the table, whose destructor frees the context; without the release it
  // would be freed twice.
  table->Context_ = context.Release();
  // Has to be asked before any edit, while the label still is what the disk holds. TellKernel
  // later uses the answer to decide how strictly to judge the kernel's list.
  table->KernelFollowed_ =
      !readOnly && table->IsBlockDevice_ && KernelKnowsExactly(fd, table->Label_);
  table->FixedOnReading_ = !readOnly && MendedOnReading(table->Context_);
  if (readOnly) table->CopiesApart_ = GptCopiesApart(table->Context_, fd, table->Messages_);
  // A missing snapshot does not stop the opening: editing and writing work without it, and
  // TellKernel reports that the old partitions could not be listed.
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
  // The label is moved out before the opened table goes out of scope, which then frees the context
  // and closes the descriptor.
  return std::move(opened.Table->Label_);
}

FdiskTable::~FdiskTable() {
  // The descriptor goes last, since the context works on it without owning it.
  if (Original_ != nullptr) fdisk_unref_table(Original_);
  Detach(Context_);
  if (Fd_ >= 0) ::close(Fd_);  // also gives up the whole-disk lock
}

// The common gate of the edits that change an existing partition; adding one needs a free slot and
// has checks of its own. Delete and Resize work on both kinds and pass the label's own kind, so
// for them the comparison of kinds always holds and a disk without a table is caught by the test
// before it.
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
    // Partition numbers start at 1 and libfdisk's at 0, hence the partNum - 1 throughout. The test
    // for partNum < 1 comes before the cast, as 0 - 1 would turn into a huge index.
    return {Path_ + ": partition " + std::to_string(partNum) + " is not in use"};
  }
  if (entry->IsContainer) {
    return {Path_ + ": partition " + std::to_string(partNum) +
            " is an extended partition, which is never changed"};
  }
  return {};
}

// Ends each successful libfdisk edit by bringing the label in line with the context. Pointers and
// references to entries taken from Label_ before this call must not be used after it.
FdiskResult FdiskTable::Refresh() {
  // Set before the label is described, because the context has been changed even if describing it
  // fails.
  Changed_ = true;
  // The sector size was settled when the table was probed, so it is carried over whatever Describe
  // puts there.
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
  // Two hex digits and the terminator: type 0x07 becomes "07", 0x83 becomes "83".
  char text[3];
  std::snprintf(text, sizeof(text), "%02x", type);
  fdisk_parttype* parsed = ParseType(Context_, text);
  if (parsed == nullptr) return {"libfdisk does not take the type " + std::string(text)};
  const int rc = fdisk_set_partition_type(Context_, static_cast<std::size_t>(partNum - 1), parsed);
  // The parsed type is released before the return code is looked at, so the failure path does not
  // leak it.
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
  // The template carries the GUID and nothing else; libfdisk leaves the fields not set in it as
  // they are in the entry.
  fdisk_partition* pa = fdisk_new_partition();
  int rc = fdisk_partition_set_uuid(pa, id.ToPlainString().c_str());
  if (rc == 0) rc = fdisk_set_partition(Context_, static_cast<std::size_t>(partNum - 1), pa);
  fdisk_unref_partition(pa);
  if (rc != 0) return {"cannot set the unique GUID of partition " + std::to_string(partNum)};
  return Refresh();
}

FdiskResult FdiskTable::SetGptAttributes(std::int32_t partNum, std::uint64_t attributes) {
  if (FdiskResult used = CheckUsed(partNum, FdiskLabelKind::Gpt); !used.Ok()) return used;
  // Replaces all 64 bits at once, so a caller who wants to change one flag must pass the others
  // along from the entry's Attributes.
  if (fdisk_gpt_set_partition_attrs(Context_, static_cast<std::size_t>(partNum - 1), attributes) !=
      0) {
    return {"cannot set the attributes of partition " + std::to_string(partNum)};
  }
  return Refresh();
}

FdiskResult FdiskTable::SetGptName(std::int32_t partNum, const std::string& name) {
  if (FdiskResult used = CheckUsed(partNum, FdiskLabelKind::Gpt); !used.Ok()) return used;
  // Again a template with a single field set, so the start, size, type and GUID of the entry are
  // kept.
  fdisk_partition* pa = fdisk_new_partition();
  int rc = fdisk_partition_set_name(pa, name.c_str());
  if (rc == 0) rc = fdisk_set_partition(Context_, static_cast<std::size_t>(partNum - 1), pa);
  fdisk_unref_partition(pa);
  if (rc != 0) return {"cannot set the name of partition " + std::to_string(partNum)};
  return Refresh();
}

// Deleting a logical partition renumbers those behind it: of 5, 6 and 7, deleting 6 leaves the old
// 7 as 6. To delete several by number, go from the highest down or look them up again in Label()
// each time.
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
  // Both ranges include their last sector, so neighbours do not collide: a partition from 2048 to
  // 4095 passes beside one that starts at 4096. Only the first collision found is reported.
  for (const FdiskEntry& e : label.Entries) {
    if (!counts(e)) continue;
    // A logical partition is taken as one run from its boot record to its end. With the record at
    // 10240, the start at 12288 and 2048 sectors, it occupies 10240 to 14335, and the gap in
    // between counts as taken too.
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

// The largest value that fits the 32-bit start and size fields of an MBR entry.
constexpr std::uint64_t kMbrField = 0xFFFFFFFFull;

}  // namespace

// Runs in three stages: refuse what does not fit, let libfdisk add the partition, then compare the
// table it made with the one asked for. The comparison is what makes the place exact, because
// libfdisk may adjust a request without failing.
FdiskResult FdiskTable::AddPartition(const FdiskNewPartition& wanted) {
  if (!Writable_) return {Path_ + " is open for reading only"};
  if (Broken_) return {Path_ + ": an earlier edit failed; the table is not changed further"};
  const std::string name = "partition " + std::to_string(wanted.PartNum);
  const FdiskLabel& label = Label_;
  const std::uint64_t first = wanted.StartSector;
  const std::uint64_t last = first + wanted.SizeSectors - 1;
  // The second test catches a sum that wraps past 64 bits. It would miss a size of 0 at start 0,
  // where last becomes the largest number there is, so the size is tested by itself.
  if (wanted.SizeSectors == 0 || last < first) return {name + " needs a size"};
  std::uint64_t record = 0;
  std::string overlap;
  if (label.Kind == FdiskLabelKind::Gpt) {
    if (wanted.Logical) return {"a GPT has no logical partitions"};
    if (wanted.PartNum < 1 || wanted.PartNum > static_cast<std::int32_t>(label.MaxEntries)) {
      return {name + " is outside the GPT's " + std::to_string(label.MaxEntries) + " entries"};
    }
    // The slot counts as free only when the label and libfdisk both say so.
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
    // The lower bound is at least 1, even when FirstLba is 0, because sector 0 holds the MBR
    // itself.
    if (first > kMbrField || wanted.SizeSectors > kMbrField || last > kMbrField ||
        last >= label.TotalSectors || first < std::max<std::uint64_t>(label.FirstLba, 1)) {
      return {name + " would lie outside the sectors an MBR can use on " + Path_};
    }
    if (wanted.Logical) {
      const FdiskEntry* container = label.Container();
      if (container == nullptr) return {Path_ + " has no extended partition"};
      std::int32_t logicals = 0;
      for (const FdiskEntry& e : label.Entries) logicals += e.IsLogical ? 1 : 0;
      // Logical numbers run from 5 without gaps, so with two logical partitions present only 7 is
      // accepted.
      if (wanted.PartNum != 5 + logicals) {
        return {"a new logical partition goes at the end of the chain, as partition " +
                std::to_string(5 + logicals)};
      }
      // Where libfdisk puts its boot record: at the container's start for the
      // first logical partition, FirstLba sectors before it for any other.
      record = logicals == 0 ? container->StartSector : first - label.FirstLba;
      // The container's first sector already holds the first boot record, so a record that would
      // land there moves on by one. With the container at 4096 and FirstLba 2048, a later
      // partition at 6144 gets its record at 4097, one at 20480 gets it at 18432.
      if (logicals != 0 && record == container->StartSector) record += 1;
      const std::uint64_t containerLast = container->StartSector + container->SizeSectors - 1;
      // The record has to lie inside the container and strictly before the data. For the first
      // logical partition this means it cannot start on the container's own first sector.
      if (first < label.FirstLba || record < container->StartSector || record >= first ||
          last > containerLast) {
        return {name + " and its boot record would not fit inside the extended partition"};
      }
      // Checked from the boot record on, and against logical partitions only: the container
      // encloses the new partition, so counting it would refuse every request.
      overlap = OverlapWith(label, record, last, [](const FdiskEntry& e) { return e.IsLogical; });
    } else {
      // Primary partitions and the extended one share the four slots of the MBR, so an extended
      // partition takes up one of them.
      if (wanted.PartNum < 1 || wanted.PartNum > 4 || label.Find(wanted.PartNum) != nullptr ||
          fdisk_is_partition_used(Context_, static_cast<std::size_t>(wanted.PartNum - 1)) != 0) {
        return {name + " is not a free primary slot"};
      }
      // Logical partitions are left out because the extended partition is itself among the entries
      // checked and covers the space they lie in.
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
  // The same types that SetMbrType refuses, so neither way can produce a container, a protective
  // entry or an empty slot.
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
  // From here each step runs only if those before it succeeded, so one place further down can
  // release both objects whatever happened.
  int rc = pa == nullptr ? -ENOMEM : 0;
  if (rc == 0) rc = fdisk_partition_set_start(pa, first);
  // Not explicit, libfdisk would cut the size down to its alignment.
  if (rc == 0) rc = fdisk_partition_set_size(pa, wanted.SizeSectors);
  // For example, a request of 5000 sectors must come out as 5000 and not as the nearest aligned
  // size below it.
  if (rc == 0) rc = fdisk_partition_size_explicit(pa, 1);
  // A logical partition is not given a number: libfdisk picks it and returns it in `added`, and
  // the check below compares it with the one wanted.
  if (rc == 0 && !wanted.Logical) {
    rc = fdisk_partition_set_partno(pa, static_cast<std::size_t>(wanted.PartNum - 1));
  }
  if (rc == 0) rc = fdisk_partition_set_type(pa, type);
  // This must be a copy: `label` refers to Label_, which Refresh overwrites.
  const std::vector<FdiskEntry> before = label.Entries;
  // Emptied so that a failure quotes only what libfdisk says about this call.
  Messages_.clear();
  std::size_t added = 0;
  if (rc == 0) {
    // Set ahead of the call so that each failing return after it leaves the mark in place; Write
    // then refuses the table, and so do further calls of AddPartition and Resize.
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
  // `added` counts from 0, partition numbers from 1.
  const FdiskEntry* entry = Label_.Find(static_cast<std::int32_t>(added + 1));
  std::vector<FdiskEntry> others = Label_.Entries;
  // With the new entry taken out, the rest must equal the old list in every field and in order.
  // This also catches a neighbour whose boot record moved or whose number shifted.
  others.erase(std::remove_if(others.begin(), others.end(),
                              [&](const FdiskEntry& e) { return e.PartNum == wanted.PartNum; }),
               others.end());
  if (entry == nullptr || entry->PartNum != wanted.PartNum || entry->StartSector != first ||
      entry->SizeSectors != wanted.SizeSectors || entry->IsLogical != wanted.Logical ||
      (wanted.Logical && entry->BootRecordSector != record) || others != before) {
    return {"libfdisk added " + name + " otherwise than asked; nothing will be written"};
  }
  // Looks at the table as a whole, where the checks before the edit only looked at the new
  // partition's place.
  if (std::string problem = Label_.Problem(); !problem.empty()) {
    return {"adding " + name + " gives a table that fails its check: " + problem};
  }
  Broken_ = false;
  return {};
}

// Changes the table only and neither moves nor resizes what is stored in the partition. It follows
// the pattern of AddPartition: check, change, then compare the whole label with what was expected.
FdiskResult FdiskTable::Resize(std::int32_t partNum, std::uint64_t sizeSectors) {
  if (FdiskResult used = CheckUsed(partNum, Label_.Kind); !used.Ok()) return used;
  if (Broken_) return {Path_ + ": an earlier edit failed; the table is not changed further"};
  const std::string name = "partition " + std::to_string(partNum);
  const FdiskEntry current = *Label_.Find(partNum);
  const std::uint64_t first = current.StartSector;
  const std::uint64_t last = first + sizeSectors - 1;
  if (sizeSectors == 0 || last < first) return {name + " needs a size"};
  // Returning here leaves Changed_ alone, so asking for the present size does not cause a write.
  if (sizeSectors == current.SizeSectors) return {};
  std::string overlap;
  // The partition must not be checked against itself, as its new range always overlaps its old
  // one.
  const auto others = [&](const FdiskEntry& e) { return e.PartNum != partNum; };
  if (Label_.Kind == FdiskLabelKind::Gpt) {
    // Only the end needs checking, because the start does not move.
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
    // The boot records of other logical partitions limit the growth too: if the next record is at
    // sector 20480, the new last sector can be 20479 at the most.
    overlap = OverlapWith(Label_, first, last,
                          [&](const FdiskEntry& e) { return e.IsLogical && others(e); });
  } else {
    if (sizeSectors > kMbrField || last >= Label_.TotalSectors) {
      return {name + " would end past the sectors an MBR can use on " + Path_};
    }
    // The extended partition counts as a neighbour here, so a primary one cannot grow into it.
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
    // For a GPT an empty template with just the size is enough; libfdisk takes the start from the
    // entry and leaves the name, GUIDs and attributes alone.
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
  // The old list with one size replaced is the only result accepted, so a size that libfdisk
  // rounded, or a side effect on another entry, fails the comparison.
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

// The places come from the table in memory, edits included, while the bytes come from the disk.
// Without a table the list is empty. It is all or nothing: one area that cannot be read gives
// nullopt, since a partial copy could not restore the table.
std::optional<std::vector<FdiskArea>> FdiskTable::Areas(std::string* error) const {
  const bool gpt = Label_.Kind == FdiskLabelKind::Gpt;
  std::vector<AreaPlace> places;
  if (Label_.Kind != FdiskLabelKind::None) places = LocateTable(Context_, gpt);
  if (gpt && FixedOnReading_) {
    // The backup copy is where the next write puts it, at the disk's end; a
    // restore must also put back the one the table names now.
    FdiskContext onDisk;
    FdiskLabel read;
    std::vector<std::string> messages;
    // A second, read-only context on the same descriptor finds the places named on the disk now.
    // It is given the known sector size, so it does not have to work that out again.
    if (!ProbeTable(Fd_, Path_, IsBlockDevice_, true, onDisk, read, messages, Label_.SectorSize)
             .Ok()) {
      if (error != nullptr) *error = "cannot read the table of " + Path_ + " as it is on the disk";
      return std::nullopt;
    }
    for (const AreaPlace& place : LocateTable(onDisk.Handle, true)) {
      // Compared by offset, so an area that both contexts place at the same spot is saved once.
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
    // Widened to whole sectors at both ends. With 512-byte sectors, 600 bytes at offset 700 end at
    // 1300, so the area starts at 512 and is 1024 bytes long.
    area.Offset = place.Offset - place.Offset % sectorSize;
    const std::uint64_t end = place.Offset + place.Size;
    const std::uint64_t whole = (end - area.Offset + sectorSize - 1) / sectorSize * sectorSize;
    area.Bytes.resize(whole);
    std::size_t done = 0;
    // pread() may return less than asked, so it is repeated until the area is full. A return of 0
    // means the end of the disk or image and counts as a failure, as the area would otherwise keep
    // zeros that were never read.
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
  // A single area means that only the MBR was located and no boot record of a logical partition. A
  // GPT has no container, so this step is skipped for it.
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
  // Runs after the new table is on the disk, so the text returned here is a notice about the
  // kernel and does not undo the write.
  if (Original_ == nullptr) return "the partitions as they were could not be listed";
  // Partition by partition (add, remove, resize), so a mounted partition that
  // did not change does not stand in the way as it does for a full re-read.
  Messages_.clear();
  // Works out the differences between the snapshot and the context, which is why Original_ must
  // still hold the partitions the kernel was last told of.
  const int rc = fdisk_reread_changes(Context_, Original_);
  // libfdisk only warns when the kernel refuses a partition (one held open),
  // so where the kernel knew the table before, its list must now be the new table.
  const bool told = KernelFollowed_ ? KernelKnowsExactly(Fd_, Label_) : rc == 0;
  // Where the kernel's list is compared, that list decides alone: a match counts as told even if
  // libfdisk returned an error, and a mismatch counts as a problem even if it returned 0.
  if (told) return {};
  if (!Messages_.empty()) return Joined(Messages_);
  return rc != 0 ? ErrnoText(rc) : "the kernel's partitions differ from the table";
}

// The order matters: all checks come first, then the old sectors are saved, and only then is the
// disk touched. Up to that point a failure leaves OldTableStands at its default of true, because
// nothing has been written.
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
  // Without an edit this is a success that writes nothing, also when libfdisk mended the table in
  // memory while reading it.
  if (!Changed_) return result;
  if (std::string problem = Label_.Problem(); !problem.empty()) {
    result.Error = Path_ + ": the changed table fails its check: " + problem;
    return result;
  }
  // Emptied so that the error below lists only the findings of this verification.
  Messages_.clear();
  // Never write a table that libfdisk itself finds fault with.
  if (fdisk_verify_disklabel(Context_) != 0) {
    result.Error = Path_ + ": the changed table does not pass its check: " + Joined(Messages_);
    return result;
  }
  // What the disk holds now, put back should the write fail part way.
  std::string unread;
  // Has to happen before fdisk_write_disklabel, which overwrites these sectors. If they cannot be
  // read there would be nothing to restore from, so the write is not attempted.
  const std::optional<std::vector<FdiskArea>> before = Areas(&unread);
  if (!before) {
    result.Error = "the table of " + Path_ + " cannot be read before it is written: " + unread;
    return result;
  }
  // Each step runs only if the one before it worked: write, flush, then compare what can be read
  // back with the label in memory. WrittenTableProblem gives empty text when they agree, which
  // leaves the result without an error.
  if (const int rc = fdisk_write_disklabel(Context_); rc != 0) {
    result.Error = "cannot write the partition table of " + Path_ + ": " + ErrnoText(rc);
  } else if (::fsync(Fd_) != 0) {
    result.Error = "cannot flush " + Path_ + ": " + ErrnoText(errno);
  } else {
    result.Error = WrittenTableProblem(Path_, IsBlockDevice_, Label_);
  }
  if (!result.Ok()) {
    // No later call clears this again, even if the old table was restored: the context still holds
    // the edits, so a new attempt starts with a fresh Open.
    Broken_ = true;  // the table in memory is not the one on the disk any more
    const std::string putBack = PutBackAreas(Fd_, Path_, *before);
    result.OldTableStands = putBack.empty();
    result.Error += result.OldTableStands
                        ? "; the table as it was is back on the disk"
                        : "; putting the table as it was back failed too: " + putBack;
    return result;
  }
  Changed_ = false;
  // An image file has no partitions in the kernel. For a block device a problem here leaves Ok()
  // true, so callers must look at KernelProblem separately.
  if (IsBlockDevice_) result.KernelProblem = TellKernel();
  // Only after TellKernel may the old snapshot go. The table just written becomes the new starting
  // point, so a second Write on this object tells the kernel only of what changed since this one.
  if (Original_ != nullptr) fdisk_unref_table(Original_);
  // fdisk_get_partitions allocates a new table when it is handed a null pointer, so the pointer to
  // the released one must be cleared first.
  Original_ = nullptr;
  if (fdisk_get_partitions(Context_, &Original_) != 0) Original_ = nullptr;
  return result;
}

}  // namespace hibernest
