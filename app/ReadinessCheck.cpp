// Whether Rapid Start can work on this machine: a checklist drawn from the
// firmware device, the hibernation partition, its disk and the installed memory.
#include "app/ReadinessCheck.h"

#include <algorithm>

#include "app/JsonText.h"
#include "app/WakeupCommands.h"
#include "diag/DebugConsole.h"
#include "system/WakeupSettings.h"

namespace hibernest {
namespace {

// ACPI _STA bits.
constexpr std::uint32_t kStatusPresent = 0x1;
constexpr std::uint32_t kStatusEnabled = 0x2;

// Advice shared by the two answers that the firmware setup can change: no device found, and a
// device that is present but switched off.
const char* const kEnableInFirmware =
    "Enable Intel Rapid Start Technology in the firmware setup (BIOS/UEFI); where the setup "
    "has no such option, this machine's firmware does not offer it.";

// Answer, Detail and Advice keep the initial values of CheckItem. The builders below set just
// Detail on their unknown paths, so they count on the initial Answer being Unknown.
CheckItem NewItem(const char* key, const char* title, bool required) {
  CheckItem item;
  item.Key = key;
  item.Title = title;
  item.Required = required;
  return item;
}

// An empty flag becomes Unknown rather than No, so a setting that could not be read is not
// reported as switched off and draws no advice.
CheckAnswer FromFlag(std::optional<bool> flag) {
  if (!flag) return CheckAnswer::Unknown;
  return *flag ? CheckAnswer::Yes : CheckAnswer::No;
}

std::string Mb(std::uint32_t mb) { return std::to_string(mb) + " MB"; }

// "8 GB" for whole gigabytes, as the size list names them; "25630 MB" otherwise.
std::string SizeText(std::uint32_t mb) {
  constexpr std::uint32_t kMBPerGB = 1024;
  return mb % kMBPerGB == 0 ? std::to_string(mb / kMBPerGB) + " GB" : Mb(mb);
}

// A fragment without closing punctuation, because SizeNote goes on with a full stop and
// SizeWarning with a semicolon. It states the shortfall without testing it, so both call
// SizeBelowMemory first. 4096 and 8192 give "4 GB is below the 8 GB of memory".
std::string Shortfall(std::uint32_t sizeMB, std::uint32_t memoryMB) {
  return SizeText(sizeMB) + " is below the " + SizeText(memoryMB) + " of memory";
}

const char* const kNeedsTheMemory = "Rapid Start needs at least the memory";

}  // namespace

// The item is required, so an unreadable device list keeps the report from being ready just as an
// absent device does, though without advice.
CheckItem FirmwareDeviceCheck(const FirmwareDevice& device) {
  CheckItem item = NewItem("firmwareDevice", "Firmware Rapid Start device (ACPI INT3392)", true);
  // The status is written in decimal, for example ", status 15", and is empty when the device has
  // none. The present case alone appends it.
  const std::string status =
      device.Status ? ", status " + std::to_string(*device.Status) : std::string();
  switch (device.State) {
    case FirmwareDevice::Presence::Unknown:
      item.Detail = "unknown: the system's list of firmware devices cannot be read";
      break;
    case FirmwareDevice::Presence::Absent:
      item.Answer = CheckAnswer::No;
      item.Detail = "not found";
      item.Advice = kEnableInFirmware;
      break;
    case FirmwareDevice::Presence::Present:
      // DeviceSwitchedOn decides here, so a present device without a status reads "present", while
      // one with status 13 reads "present but switched off, status 13".
      item.Answer = DeviceSwitchedOn(device) ? CheckAnswer::Yes : CheckAnswer::No;
      item.Detail =
          (item.Answer == CheckAnswer::Yes ? "present" : "present but switched off") + status;
      if (item.Answer == CheckAnswer::No) item.Advice = kEnableInFirmware;
      break;
  }
  return item;
}

// Writes nothing when the size suffices or the memory is unknown (0). Both numbers stand in plain
// MB under the names of the window's fields, so the line matches the rest of the log.
void LogSizeAgainstMemory(std::uint32_t sizeInMB, std::uint32_t memoryMB) {
  if (!SizeBelowMemory(sizeInMB, memoryMB)) return;
  TDebugConsole::GetInstance(false).WriteLine(
      "PartSizeInMB=" + std::to_string(sizeInMB) +
      " is below PhysicalMemorySize=" + std::to_string(memoryMB) +
      ": Rapid Start needs a partition at least as large as the installed memory");
}

namespace {

// Not required: the driver gives access to the wake-up settings, while Rapid Start itself runs in
// the firmware, so a missing driver leaves Ready unchanged.
CheckItem DriverItem(const FirmwareDevice& device) {
  CheckItem item = NewItem("driver", "System driver bound to the device", false);
  // Covers an absent device as well as an unknown one; either way the answer stays Unknown, and
  // the firmware item carries the advice for an absent device.
  if (device.State != FirmwareDevice::Presence::Present) {
    item.Detail = "unknown: no device to bind to";
    return item;
  }
  item.Answer = FromFlag(device.DriverBound);
  if (item.Answer == CheckAnswer::Yes) {
    // A driver can be known to be bound without its name being known; the colon is then left out
    // too.
    item.Detail = device.Driver.empty() ? "bound" : "bound: " + device.Driver;
  } else if (item.Answer == CheckAnswer::No) {
    item.Detail = "none";
    item.Advice =
        "Load the system's Rapid Start driver (on Linux the intel_rst module) to read and "
        "change the wake-up settings; Rapid Start itself runs in the firmware.";
  } else {
    item.Detail = "unknown";
  }
  return item;
}

CheckItem WakeupItem(const FirmwareDevice& device) {
  CheckItem item = NewItem("wakeup", "Device may wake the machine", false);
  if (device.State != FirmwareDevice::Presence::Present) {
    item.Detail = "unknown: no device";
    return item;
  }
  item.Answer = FromFlag(device.WakeupEnabled);
  item.Detail = item.Answer == CheckAnswer::Yes  ? "enabled"
                : item.Answer == CheckAnswer::No ? "disabled"
                                                 : "unknown";
  // Advice goes with a definite No; an unread setting stays "unknown" without any.
  if (item.Answer == CheckAnswer::No) {
    item.Advice =
        "Allow the device to wake the machine (its wake-up setting) where Rapid Start should "
        "follow sleep on its timer.";
  }
  return item;
}

CheckItem WakeupSettingsItem(const WakeupState& wakeup) {
  // When a sleeping machine wakes to enter Rapid Start: on its timer, on a low battery.
  CheckItem item = NewItem("rapidStartSettings", "Rapid Start wake-up settings", false);
  // Without values the settings could not be read, which is kept apart from settings that were
  // read and have every wake-up off: Unknown with the reason here, No below.
  if (!wakeup.Values) {
    item.Detail = "unknown: " + WakeupProblemText(wakeup);
    return item;
  }
  item.Detail = DescribeWakeup(*wakeup.Values);
  // Either wake-up is enough for a Yes, and other bits in Events do not count.
  const bool any = (wakeup.Values->Events & (kWakeOnTimer | kWakeOnLowBattery)) != 0;
  item.Answer = any ? CheckAnswer::Yes : CheckAnswer::No;
  if (!any) {
    item.Advice =
        "Nothing wakes the sleeping machine to enter Rapid Start: turn the timer on (hibernest "
        "--rapid-start-timer 30) or the low-battery wake-up (--rapid-start-low-battery on).";
  }
  return item;
}

// Of the items that need a partition, this one alone answers No when there is none. The size,
// fixed-disk and solid-state items then say unknown, so the advice to create one appears once.
CheckItem PartitionItem(const std::optional<HibernationPartitionFacts>& partition) {
  CheckItem item = NewItem("partition", "Hibernation partition", true);
  if (!partition) {
    item.Answer = CheckAnswer::No;
    item.Detail = "none found";
    item.Advice = "Create one: hibernest --ensure, or Create in the window.";
    return item;
  }
  item.Answer = CheckAnswer::Yes;
  item.Detail = "Disk " + std::to_string(partition->DiskIndex) + " (" + partition->Product +
                "), partition " + std::to_string(partition->PartNum) + ", " + Mb(partition->SizeMB);
  return item;
}

// Equal sizes pass: 8192 MB for 8192 MB of memory is a Yes, 8191 MB is a No.
CheckItem SizeItem(const std::optional<HibernationPartitionFacts>& partition,
                   std::uint32_t memoryMB, const std::string& memoryReason) {
  CheckItem item = NewItem("size", "Partition at least as large as the installed memory", true);
  if (!partition) {
    item.Detail = "unknown: no hibernation partition";
  } else if (memoryMB == 0) {
    // This case must come before the comparison: SizeBelowMemory returns false for a memory of 0,
    // so an unread memory size would otherwise end as Yes.
    item.Detail = "unknown: the installed memory cannot be read" +
                  (memoryReason.empty() ? std::string() : " (" + memoryReason + ")");
  } else if (SizeBelowMemory(partition->SizeMB, memoryMB)) {
    item.Answer = CheckAnswer::No;
    item.Detail = Mb(partition->SizeMB) + " for " + Mb(memoryMB) + " of memory";
    // The size is given in MB, not GB, so that the figure in the sentence is the one to pass to
    // --size.
    item.Advice = "Delete it and create one of at least " + Mb(memoryMB) +
                  ": hibernest --delete, then hibernest --ensure --size " +
                  std::to_string(memoryMB) + ".";
  } else {
    item.Answer = CheckAnswer::Yes;
    item.Detail = Mb(partition->SizeMB) + " for " + Mb(memoryMB) + " of memory";
  }
  return item;
}

CheckItem FixedDiskItem(const std::optional<HibernationPartitionFacts>& partition) {
  CheckItem item = NewItem("fixedDisk", "Partition on a fixed disk", true);
  if (!partition) {
    item.Detail = "unknown: no hibernation partition";
    return item;
  }
  const DriveAttachment& attachment = partition->Attachment;
  // Both flags have three states. An empty one does not equal true, so a disk whose attachment is
  // unknown passes on to the Yes below instead of being refused.
  if (attachment.Removable == true || attachment.External == true) {
    item.Answer = CheckAnswer::No;
    // When both flags are set, "removable" is the reason told.
    item.Detail = attachment.Removable == true ? "removable" : "attached through USB";
    item.Advice =
        "The firmware uses fixed internal disks only: delete this partition and create it on "
        "such a disk (hibernest --ensure --disk-index N).";
    return item;
  }
  // The disk layer reports the disk as fixed (else the inventory would not hold it); the
  // system adds what it knows of the bus.
  item.Answer = CheckAnswer::Yes;
  // Comparing with false, rather than negating, keeps a bus known to be internal apart from one
  // the system does not tell.
  item.Detail = attachment.External == false ? "fixed, internal" : "fixed, bus unknown";
  return item;
}

// Not required, so a rotating disk gets a No and advice but does not make the report unready.
CheckItem SolidStateItem(const std::optional<HibernationPartitionFacts>& partition) {
  CheckItem item = NewItem("solidState", "Partition on a solid-state drive", false);
  if (!partition || partition->Kind == StorageKind::Unknown) {
    item.Detail = "unknown";
  } else if (partition->Kind == StorageKind::SolidState) {
    item.Answer = CheckAnswer::Yes;
    item.Detail = "solid-state";
  } else {
    item.Answer = CheckAnswer::No;
    item.Detail = "rotating";
    item.Advice =
        "Rapid Start works from a rotating disk too, but resumes faster from a "
        "solid-state drive.";
  }
  return item;
}

// The text and the JSON share these words, so a change here alters both outputs. ReadinessText
// also depends on their length.
const char* AnswerName(CheckAnswer answer) {
  switch (answer) {
    case CheckAnswer::Yes:
      return "yes";
    case CheckAnswer::No:
      return "no";
    case CheckAnswer::Unknown:
      break;
  }
  return "unknown";
}

// Writes null for an unknown flag, so a reader of the JSON can tell it from false.
std::string JsonFlag(std::optional<bool> flag) {
  if (!flag) return "null";
  return *flag ? "true" : "false";
}

std::string FirmwareDeviceJson(const FirmwareDevice& device) {
  const char* state = device.State == FirmwareDevice::Presence::Present  ? "present"
                      : device.State == FirmwareDevice::Presence::Absent ? "absent"
                                                                         : "unknown";
  return std::string("{\"state\":\"") + state +
         "\",\"status\":" + (device.Status ? std::to_string(*device.Status) : "null") +
         ",\"driverBound\":" + JsonFlag(device.DriverBound) +
         ",\"driver\":" + JsonString(device.Driver) +
         ",\"wakeupEnabled\":" + JsonFlag(device.WakeupEnabled) + "}";
}

// The result of WakeupFieldsJson stands bare between two commas, so it has to be one or more
// members without braces, also when Values is empty. The reason is an empty string when the
// settings were read.
std::string WakeupSettingsJson(const WakeupState& wakeup) {
  return std::string("{\"readable\":") + (wakeup.Values ? "true" : "false") + "," +
         WakeupFieldsJson(wakeup.Values) +
         ",\"reason\":" + JsonString(wakeup.Values ? "" : WakeupProblemText(wakeup)) + "}";
}

// Without a partition the whole value is null, not an object of empty fields. The product name is
// the drive's own text and so goes through JsonString; the storage kind is one of three fixed
// words and is quoted directly.
std::string PartitionJson(const std::optional<HibernationPartitionFacts>& partition) {
  if (!partition) return "null";
  const char* kind = partition->Kind == StorageKind::SolidState ? "solidState"
                     : partition->Kind == StorageKind::Rotating ? "rotating"
                                                                : "unknown";
  return "{\"diskIndex\":" + std::to_string(partition->DiskIndex) +
         ",\"partNum\":" + std::to_string(partition->PartNum) +
         ",\"sizeMB\":" + std::to_string(partition->SizeMB) +
         ",\"product\":" + JsonString(partition->Product) +
         ",\"removable\":" + JsonFlag(partition->Attachment.Removable) +
         ",\"external\":" + JsonFlag(partition->Attachment.External) + ",\"storage\":\"" + kind +
         "\"}";
}

}  // namespace

// Unknown counts against a required item as much as No does. Items that are not required cannot
// change the result, and a report without items would be ready.
bool ReadinessReport::Ready() const {
  return std::all_of(Items.begin(), Items.end(), [](const CheckItem& item) {
    return !item.Required || item.Answer == CheckAnswer::Yes;
  });
}

// A memory of 0 means unknown and is never a shortfall, so callers that must tell "unknown" from
// "large enough" have to test for 0 themselves, as SizeItem does.
bool SizeBelowMemory(std::uint32_t sizeMB, std::uint32_t memoryMB) {
  return memoryMB != 0 && sizeMB < memoryMB;
}

// Empty when there is nothing to warn of. For 4096 and 8192 the last line is "hibernest --create
// --size 8192".
std::string SizeNote(std::uint32_t sizeMB, std::uint32_t memoryMB) {
  if (!SizeBelowMemory(sizeMB, memoryMB)) return {};
  // Three lines that fit beside the size list in the window's fixed layout.
  return Shortfall(sizeMB, memoryMB) + ".\n" + kNeedsTheMemory + ":\nhibernest --create --size " +
         std::to_string(memoryMB);
}

// The same warning as SizeNote on a single line, with the option alone in place of a whole
// command.
std::string SizeWarning(std::uint32_t sizeMB, std::uint32_t memoryMB) {
  if (!SizeBelowMemory(sizeMB, memoryMB)) return {};
  return Shortfall(sizeMB, memoryMB) + "; " + kNeedsTheMemory + " (--size " +
         std::to_string(memoryMB) + ")";
}

bool DeviceSwitchedOn(const FirmwareDevice& device) {
  if (device.State != FirmwareDevice::Presence::Present) return false;
  constexpr std::uint32_t on = kStatusPresent | kStatusEnabled;
  // Both bits must be set, hence the comparison with the mask instead of a test for nonzero:
  // status 15 & 3 is 3, so on; status 13 & 3 is 1, so off. A present device without a status
  // counts as on.
  return !device.Status || (*device.Status & on) == on;
}

ReadinessReport AssessReadiness(const ReadinessInput& input) {
  ReadinessReport report;
  // The order here is the order of both outputs. The four partition items get the same facts, so
  // they cannot disagree on whether there is a partition.
  report.Items = {FirmwareDeviceCheck(input.Device),
                  DriverItem(input.Device),
                  WakeupItem(input.Device),
                  WakeupSettingsItem(input.Wakeup),
                  PartitionItem(input.Partition),
                  SizeItem(input.Partition, input.PhysicalMemoryMB, input.MemoryUnknownReason),
                  FixedDiskItem(input.Partition),
                  SolidStateItem(input.Partition)};
  // Only when there is one: a change cut off leaves the disk in a state the items above judge
  // as it is; this says how it came to be, and the way out.
  if (!input.InterruptedChange.empty()) {
    // The values follow the member order of CheckItem, so reordering its members would break this.
    // The item is not required, so it leaves Ready as it is, and its No lets ReadinessText print
    // the advice.
    report.Items.push_back({"lastChange", "The last change ended", CheckAnswer::No, false,
                            input.InterruptedChange,
                            "finish the change, or put the disk right, as said above"});
  }
  // Only when there is one: the disk reads as one whole copy, which the items above judge.
  if (!input.TableDamage.empty()) {
    std::string detail;
    // Joins the texts, one per damaged disk, with single spaces and none in front of the first.
    for (const std::string& told : input.TableDamage) detail += (detail.empty() ? "" : " ") + told;
    report.Items.push_back({"tableCopies", "The partition table's two copies agree",
                            CheckAnswer::No, false, detail,
                            "none needed: the next Create or Delete on that disk writes both "
                            "copies again"});
  }
  return report;
}

std::string ReadinessText(const ReadinessReport& report) {
  std::string text;
  for (const CheckItem& item : report.Items) {
    std::string answer = std::string("[") + AnswerName(item.Answer) + "]";
    // Pads the answer to ten characters so that the titles line up: "[yes]" gets five spaces,
    // "[unknown]" one. A longer answer word would be cut off here.
    answer.resize(10, ' ');
    text += answer + item.Title + (item.Required ? "" : " (for information)") + ": " + item.Detail +
            "\n";
    if (!item.Advice.empty() && item.Answer == CheckAnswer::No) {
      // The ten leading spaces match the width of the answer column, so the arrow starts under the
      // title.
      text += "          -> " + item.Advice + "\n";
    }
  }
  text += report.Ready() ? "Ready for Rapid Start.\n" : "Not ready for Rapid Start.\n";
  return text;
}

// The checks come from the report and the facts after them from the input, so both arguments must
// belong together: the report has to be the one assessed from this input.
std::string ReadinessJson(const ReadinessReport& report, const ReadinessInput& input) {
  std::string json =
      std::string("{\"ready\":") + (report.Ready() ? "true" : "false") + ",\"checks\":[";
  for (std::size_t i = 0; i < report.Items.size(); ++i) {
    const CheckItem& item = report.Items[i];
    if (i > 0) json += ",";
    json += "{\"name\":" + JsonString(item.Key) + ",\"answer\":\"" + AnswerName(item.Answer) +
            "\",\"required\":" + (item.Required ? "true" : "false") +
            ",\"detail\":" + JsonString(item.Detail) + ",\"advice\":" + JsonString(item.Advice) +
            "}";
  }
  // A memory size of 0 is written as null, since it stands for unknown and not for a machine
  // without memory.
  json += "],\"firmwareDevice\":" + FirmwareDeviceJson(input.Device) +
          ",\"rapidStartSettings\":" + WakeupSettingsJson(input.Wakeup) + ",\"physicalMemoryMB\":" +
          (input.PhysicalMemoryMB != 0 ? std::to_string(input.PhysicalMemoryMB) : "null") +
          ",\"partition\":" + PartitionJson(input.Partition) + "}\n";
  return json;
}

}  // namespace hibernest
