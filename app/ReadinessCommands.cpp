// The readiness checklist and the idempotent create of the command line, on the main
// window's model after its start-up, as --list sees it.
#include "app/ReadinessCommands.h"

#include <string>
#include <vector>

#include "app/JsonText.h"
#include "app/MainForm.h"
#include "app/ReadinessCheck.h"
#include "platform/DiskDevices.h"
#include "platform/DriveKinds.h"
#include "platform/RapidStartWakeup.h"
#include "platform/ReadinessFacts.h"

namespace hibernest {
namespace {

constexpr std::int64_t kBytesPerMB = 1048576;

// The pointer goes into form.Disks, so it holds only until the next ScanDisks; callers look the
// partition up anew instead of keeping it. A negative disk or partition index means there is none.
const PartInfo* HibernationPartition(const TMainForm& form) {
  if (form.RapidStartDiskIndex < 0 || form.RapidStartPartIndex < 0) return nullptr;
  const DiskInfo& disk = form.Disks[static_cast<std::size_t>(form.RapidStartDiskIndex)];
  return &disk.Partitions[static_cast<std::size_t>(form.RapidStartPartIndex)];
}

// Rounds down: a partition one byte short of 4096 MB counts as 4095 and so fails a request for
// 4096.
std::uint32_t SizeInMB(const PartInfo& part) {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(part.PartLen) / kBytesPerMB);
}

// Device and wake-up settings are asked of the platform now, while memory, interrupted change and
// inventory come from the form. Partition stays empty when the form has none.
ReadinessInput GatherReadiness(TMainForm& form, Platform& platform) {
  ReadinessInput input;
  input.Device = platform.readiness.RapidStartDevice();
  input.Wakeup = platform.wakeup.Read();
  input.PhysicalMemoryMB = form.PhysicalMemorySize;
  input.MemoryUnknownReason = form.MemoryUnknownReason;
  input.InterruptedChange = form.InterruptedChange;
  input.TableDamage = form.TableDamageNews();
  if (const PartInfo* part = HibernationPartition(form)) {
    std::vector<std::string> products;
    std::vector<std::int64_t> sizes;
    form.ListInventoryDetails(products, sizes);
    const auto diskAt = static_cast<std::size_t>(form.RapidStartDiskIndex);
    // The path is built from the disk's DiskNum, while `products` and DiskIndex go by its position
    // in form.Disks; the two numbers are not interchangeable.
    const std::string path = platform.disks.DrivePath(form.Disks[diskAt].DiskNum);
    HibernationPartitionFacts facts;
    facts.DiskIndex = form.RapidStartDiskIndex;
    facts.PartNum = part->PartNum;
    facts.SizeMB = SizeInMB(*part);
    facts.Product = products[diskAt];
    facts.Attachment = platform.readiness.AttachmentOf(path);
    facts.Kind = platform.driveKinds.KindOf(path);
    input.Partition = facts;
  }
  return input;
}

// Result starts as "failed", so a path through RunEnsure that sets nothing better reports failure.
struct EnsureOutcome {
  std::string Result = "failed";
  bool Changed = false;
  std::string Reason;
  std::string Warning;  // the partition is, or would have been, smaller than the memory
};

// Result goes in unescaped because it is one of three fixed words; the free texts pass through
// JsonString. RunEnsure relies on the closing brace being the last one in the string.
std::string EnsureJson(const TMainForm& form, const EnsureOutcome& outcome,
                       std::uint32_t wantedMB) {
  const PartInfo* part = HibernationPartition(form);
  return "{\"result\":\"" + outcome.Result +
         "\",\"changed\":" + (outcome.Changed ? "true" : "false") +
         ",\"sizeMB\":" + std::to_string(wantedMB) +
         ",\"diskIndex\":" + std::to_string(form.RapidStartDiskIndex) +
         ",\"partNum\":" + (part ? std::to_string(part->PartNum) : "null") +
         ",\"partitionMB\":" + (part ? std::to_string(SizeInMB(*part)) : "null") +
         ",\"status\":" + JsonString(form.StatusText) +
         ",\"reason\":" + JsonString(outcome.Reason) +
         (outcome.Warning.empty() ? "" : ",\"warning\":" + JsonString(outcome.Warning)) + "}\n";
}

std::string EnsureText(const TMainForm& form, const EnsureOutcome& outcome) {
  std::string text = form.StatusText.empty() ? "" : form.StatusText + "\n";
  std::string result = outcome.Result;
  // Capitalizes by ASCII arithmetic, "created" to "Created", so Result must be non-empty and begin
  // with a lower-case letter.
  result[0] = static_cast<char>(result[0] - 'a' + 'A');
  text += result;
  if (const PartInfo* part = HibernationPartition(form)) {
    text += ": Disk " + std::to_string(form.RapidStartDiskIndex) + " holds the hibernation " +
            "partition " + std::to_string(part->PartNum) + " of " +
            std::to_string(SizeInMB(*part)) + " MB";
  }
  // The reason follows "; " when the partition was named before it, otherwise ": ", as in "Failed:
  // the create workflow could not start".
  if (!outcome.Reason.empty()) text += (HibernationPartition(form) ? "; " : ": ") + outcome.Reason;
  return text + "\n";
}

}  // namespace

int RunReadinessCheck(TMainForm& form, Platform& platform, bool json, std::ostream& out) {
  const ReadinessInput input = GatherReadiness(form, platform);
  const ReadinessReport report = AssessReadiness(input);
  out << (json ? ReadinessJson(report, input) : ReadinessText(report));
  return report.Ready() ? 0 : 1;
}

int RunEnsure(TMainForm& form, std::optional<std::uint32_t> sizeInMB, bool json,
              const std::optional<WakeupOutcome>& wakeup,
              const std::function<std::optional<bool>()>& create, std::ostream& out,
              std::ostream& err) {
  const std::uint32_t wantedMB = sizeInMB.value_or(form.ChosenSizeInMB());
  EnsureOutcome outcome;
  bool createRan = false;
  if (const PartInfo* part = HibernationPartition(form)) {
    // An equal size is enough. With 8192 wanted, 8192 gives "unchanged", while 8191 fails without
    // `create` being called.
    if (SizeInMB(*part) >= wantedMB) {
      outcome.Result = "unchanged";
    } else {
      outcome.Reason = "it is smaller than the " + std::to_string(wantedMB) +
                       " MB asked for; delete it first (hibernest --delete)";
    }
  } else {
    const std::string before = form.InventoryText();
    // Two levels of answer: an empty optional means the workflow never started, a false inside it
    // means it ran and failed.
    if (const std::optional<bool> done = create()) {
      createRan = true;
      if (*done) {
        outcome.Result = "created";
      } else {
        for (const auto& line : form.FailureReasons) {
          outcome.Reason += (outcome.Reason.empty() ? "" : "\n") + line;
        }
      }
      // Scanned again after a failed run too, since it may have altered the disks before it
      // stopped. Changed comes from comparing the inventory texts, so "failed" can go together
      // with a change.
      form.ScanDisks();
      form.FindRapidStartPart();
      outcome.Changed = form.InventoryText() != before;
    } else {
      outcome.Reason = "the create workflow could not start";
    }
  }
  // The size in use: the hibernation partition that stands now, else the one the create tried.
  if (const PartInfo* part = HibernationPartition(form)) {
    // Judged by the partition's real size, so "unchanged" can warn too: 8192 MB wanted and present
    // with 16384 MB of memory.
    outcome.Warning = SizeWarning(SizeInMB(*part), form.PhysicalMemorySize);
  } else if (createRan) {
    outcome.Warning = SizeWarning(wantedMB, form.PhysicalMemorySize);
  }
  if (!json && !outcome.Warning.empty()) err << "hibernest: warning: " << outcome.Warning << "\n";
  if (!wakeup) {
    out << (json ? EnsureJson(form, outcome, wantedMB) : EnsureText(form, outcome));
    return outcome.Result == "failed" ? 1 : 0;
  }
  // Merged before EnsureJson runs, so that "changed" in the object already covers the settings.
  outcome.Changed = outcome.Changed || wakeup->Changed;
  if (json) {
    std::string report = EnsureJson(form, outcome, wantedMB);
    // Only a line end follows the last brace, so braces inside the status or reason are not hit;
    // the erase takes both off.
    report.erase(report.rfind('}'));  // the object goes on with the settings
    out << report << ",\"rapidStartSettings\":" << WakeupOutcomeJson(*wakeup) << "}\n";
  } else {
    out << EnsureText(form, outcome) << WakeupOutcomeText(*wakeup) << "\n";
  }
  // Either failure gives 1, even when the partition itself was created.
  return outcome.Result == "failed" || wakeup->Result == "failed" ? 1 : 0;
}

}  // namespace hibernest
