// The workflows without the window: the same main window model, its buttons
// pressed and its timers run by a plain loop, the results printed.
#include "app/CommandLineMode.h"

#include <charconv>
#include <chrono>
#include <string_view>

#include "app/JsonText.h"
#include "app/MainForm.h"
#include "app/ProgramEntry.h"
#include "app/ReadinessCheck.h"
#include "app/ReadinessCommands.h"
#include "app/WakeupCommands.h"
#include "exec/DispatchQueue.h"
#include "platform/DiskAccess.h"
#include "platform/InstanceRegistry.h"
#include "platform/Platform.h"
#include "system/WakeupSettings.h"
#include "system/WmiInfo.h"

namespace hibernest {
namespace {

template <typename Number>
std::optional<Number> ParseNumber(const std::string& text) {
  Number value{};
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

const char* StyleName(std::int32_t style) {
  if (style == PartitionStyleMbr) return "MBR";
  if (style == PartitionStyleGpt) return "GPT";
  return "RAW";
}

std::string InventoryJson(TMainForm& form, const std::vector<std::string>& products,
                          const std::vector<std::int64_t>& sizes) {
  std::string json = "{\"disks\":[";
  for (std::int32_t i = 0; i < form.DiskCount; ++i) {
    const DiskInfo& disk = form.Disks[static_cast<std::size_t>(i)];
    const auto at = static_cast<std::size_t>(i);
    if (i > 0) json += ",";
    json += "{\"index\":" + std::to_string(i) + ",\"diskNum\":" + std::to_string(disk.DiskNum) +
            ",\"product\":" + JsonString(products[at]) + ",\"style\":\"" +
            StyleName(disk.PartitionStyle) + "\",\"sizeBytes\":" + std::to_string(sizes[at]) +
            ",\"readOnly\":" + (disk.ReadOnly ? "true" : "false");
    if (!disk.TableDamage.empty()) json += ",\"tableDamage\":" + JsonString(disk.TableDamage);
    json += ",\"partitions\":[";
    for (std::int32_t j = 0; j < disk.PartCount && j < kMaxPartitions; ++j) {
      const PartInfo& part = disk.Partitions[static_cast<std::size_t>(j)];
      if (j > 0) json += ",";
      json += "{\"index\":" + std::to_string(j) + ",\"number\":" + std::to_string(part.PartNum) +
              ",\"offsetBytes\":" + std::to_string(part.PartOffset) +
              ",\"lengthBytes\":" + std::to_string(part.PartLen) + ",";
      if (disk.PartitionStyle == PartitionStyleGpt) {
        json += "\"gptType\":" + JsonString(part.PartTypeGuid.ToString());
      } else {
        json += "\"mbrType\":" + std::to_string(part.PartId);
      }
      json += "}";
    }
    json += "]}";
  }
  json += "],\"rapidStartDiskIndex\":" + std::to_string(form.RapidStartDiskIndex) +
          ",\"rapidStartPartIndex\":" + std::to_string(form.RapidStartPartIndex) +
          ",\"physicalMemoryMB\":" + std::to_string(form.PhysicalMemorySize) +
          ",\"platformCode\":" + std::to_string(form.PlatformCode);
  if (!form.InterruptedChange.empty()) {
    json += ",\"interruptedChange\":" + JsonString(form.InterruptedChange);
  }
  return json + "}\n";
}

// Takes the mark of a running instance, as the window does. False only when
// another instance (a window or another command line) holds it: its steps go
// through the same script file. Where no mark can be made at all, the change
// runs unprotected, as the window does.
bool TakeInstanceMark(Platform& platform) {
  const std::string name = InstanceName(platform);
  return platform.instances.Hold(name) || !platform.instances.IsHeld(name);
}

bool EndsWith(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Runs the timers and the queue until no workflow timer is enabled.
void RunWorkflow(TMainForm& form, DispatchQueue& queue) {
  while (form.WorkflowRunning()) {
    form.StatusTimer.Fire();
    form.CreateTimer.Fire();
    form.DeleteTimer.Fire();
    queue.RunPending();
    if (form.ExecuteStatus == 1) queue.WaitForWork(std::chrono::milliseconds(200));
  }
}

// Creates as the window would, on the chosen disk (or inventory index --disk-index) with the
// preselected size (or --size); the reason when it cannot start, else empty text.
std::string RunCreate(TMainForm& form, DispatchQueue& queue, const CommandLineRequest& request) {
  if (request.DiskIndex) form.DiskIndex = *request.DiskIndex;
  if (request.SizeInMB) {
    form.PartSizeComboBox.ItemIndex = -1;
    form.PartSizeInMB = *request.SizeInMB;
  }
  if (form.RapidStartDiskIndex >= 0) return "hibernest: a hibernation partition exists already";
  if (!form.IsInventoryIndex(form.DiskIndex)) {
    return "hibernest: no disk at inventory index " + std::to_string(form.DiskIndex);
  }
  form.CreateButtonClick();
  RunWorkflow(form, queue);
  return {};
}

// Deletes as the window would; the reason when it cannot start, else empty text. A delete cut
// off before its give-back comes first: deleting again is its way out.
std::string RunDelete(TMainForm& form, DispatchQueue& queue) {
  if (form.CanFinishDelete()) {
    form.FinishDelete();
  } else if (form.RapidStartDiskIndex >= 0) {
    form.DeleteButtonClick();
  } else {
    return "hibernest: there is no hibernation partition to delete";
  }
  RunWorkflow(form, queue);
  return {};
}

// --create and --delete: the status line on standard output, and on standard error why it
// failed, or that the space stays unallocated, and `warning`; with --json one object instead
// of the status line. `refusal` is why the workflow could not start. Exit status 0 done, 1 not.
int ReportChange(const TMainForm& form, const CommandLineRequest& request,
                 const std::string& refusal, const std::string& warning, bool changed,
                 std::ostream& out, std::ostream& err) {
  const bool done = refusal.empty() && EndsWith(form.StatusText, ".....Done.");
  const bool deletes = request.What == CommandLineRequest::Action::Delete;
  std::vector<std::string> why = done ? std::vector<std::string>{} : form.FailureReasons;
  if (!refusal.empty()) why = {refusal};
  if (done && !form.GiveBackNote.empty()) why = {form.GiveBackNote};
  if (request.Json) {
    std::string reason;
    for (const auto& line : why) reason += (reason.empty() ? "" : "\n") + line;
    out << "{\"result\":\"" << (done ? (deletes ? "deleted" : "created") : "failed")
        << "\",\"changed\":" << (changed ? "true" : "false");
    if (deletes) {
      out << ",\"spaceGivenBack\":" << (form.SpaceGivenBack ? "true" : "false")
          << ",\"unallocatedMB\":" << form.UnallocatedMB;
    }
    out << ",\"status\":" << JsonString(form.StatusText) << ",\"reason\":" << JsonString(reason);
    if (!warning.empty()) out << ",\"warning\":" << JsonString(warning);
    out << "}\n";
  } else {
    if (!form.StatusText.empty()) out << form.StatusText << "\n";
    for (const auto& line : why) err << line << "\n";
    if (!warning.empty()) err << "hibernest: warning: " << warning << "\n";
  }
  return done ? 0 : 1;
}

}  // namespace

CommandLineRequest ParseCommandLineRequest(const std::vector<std::string>& arguments) {
  CommandLineRequest request;
  std::string unknown;
  const auto setAction = [&request](CommandLineRequest::Action action) {
    if (request.What != CommandLineRequest::Action::Window && request.What != action) {
      request.Error = "only one of --list, --create, --delete, --check and --ensure at a time";
    }
    request.What = action;
  };
  for (std::size_t i = 0; i < arguments.size() && request.Error.empty(); ++i) {
    const std::string& a = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    if (a == "--list") {
      setAction(CommandLineRequest::Action::List);
    } else if (a == "--create") {
      setAction(CommandLineRequest::Action::Create);
    } else if (a == "--delete") {
      setAction(CommandLineRequest::Action::Delete);
    } else if (a == "--check") {
      setAction(CommandLineRequest::Action::Check);
    } else if (a == "--ensure") {
      setAction(CommandLineRequest::Action::Ensure);
    } else if (a == "--help" || a == "-h") {
      request.What = CommandLineRequest::Action::Help;
      return request;
    } else if (a == "--json") {
      request.Json = true;
    } else if (a == "--size") {
      const auto size = hasValue ? ParseNumber<std::uint32_t>(arguments[++i]) : std::nullopt;
      if (!size || *size == 0) {
        request.Error = "--size needs a size in MB";
      } else {
        request.SizeInMB = size;
      }
    } else if (a == "--disk-index") {
      const auto index = hasValue ? ParseNumber<std::int32_t>(arguments[++i]) : std::nullopt;
      if (!index || *index < 0) {
        request.Error = "--disk-index needs an inventory index (0, 1, ...)";
      } else {
        request.DiskIndex = index;
      }
    } else if (a == "--rapid-start-timer") {
      const std::string value = hasValue ? arguments[++i] : std::string();
      request.Wakeup.TimerOff = value == "off";
      request.Wakeup.TimerMinutes = ParseTimerMinutes(value);
      if (!request.Wakeup.TimerOff && !request.Wakeup.TimerMinutes) {
        request.Error = "--rapid-start-timer needs the minutes, " +
                        std::to_string(kMinTimerMinutes) + " to " +
                        std::to_string(kMaxTimerMinutes) + " (a week), or off";
      }
    } else if (a == "--rapid-start-low-battery") {
      const std::string value = hasValue ? arguments[++i] : std::string();
      if (value == "on" || value == "off") {
        request.Wakeup.LowBattery = value == "on";
      } else {
        request.Error = "--rapid-start-low-battery needs on or off";
      }
    } else if (a == "--smbios" || a == "--sysfs") {
      ++i;
    } else if (a.rfind("--smbios=", 0) == 0 || a.rfind("--sysfs=", 0) == 0 ||
               a.rfind('/', 0) == 0) {
      // --smbios, --sysfs and the switches (/DEBUG, /UNINSTALL) belong to the program entry
    } else if (unknown.empty()) {
      unknown = a;
    }
  }
  if (!request.Error.empty()) return request;
  // The window keeps ignoring what it does not know; an action refuses it.
  if (!unknown.empty() && request.What != CommandLineRequest::Action::Window) {
    request.Error = "unknown argument: " + unknown;
    return request;
  }
  if (request.Wakeup.Any()) {
    if (request.What == CommandLineRequest::Action::Window) {
      request.What = CommandLineRequest::Action::Wakeup;
    } else if (request.What != CommandLineRequest::Action::Ensure) {
      request.Error = "--rapid-start-timer and --rapid-start-low-battery go alone or with --ensure";
      return request;
    }
  }
  const bool creates = request.What == CommandLineRequest::Action::Create ||
                       request.What == CommandLineRequest::Action::Ensure;
  if ((request.SizeInMB || request.DiskIndex) && !creates) {
    request.Error = "--size and --disk-index go with --create and --ensure";
  } else if (request.Json && request.What == CommandLineRequest::Action::Window) {
    request.Error = "--json goes with an action";
  }
  return request;
}

std::string CommandLineUsage() {
  return "Usage: hibernest [DRIVES] [--smbios FILE] [--sysfs DIR] [/DEBUG] [ACTION]\n"
         "Without an action the window opens.\n"
         "Actions:\n"
         "  --list [--json]                    the disks and the hibernation partition\n"
         "  --create [--size MB] [--disk-index N] [--json]\n"
         "                                     create the hibernation partition\n"
         "  --delete [--json]                  delete the hibernation partition\n"
         "  --check [--json]                   is this machine ready for Rapid Start?\n"
         "                                     (exit status 0 ready, 1 not)\n"
         "  --ensure [--size MB] [--disk-index N] [--json]\n"
         "                                     create the hibernation partition unless\n"
         "                                     one of at least the size exists\n"
         "  --rapid-start-timer MINUTES|off, --rapid-start-low-battery on|off [--json]\n"
         "                                     when a sleeping machine wakes to enter Rapid\n"
         "                                     Start: after the timer (1 to 10080 minutes)\n"
         "                                     and on a low battery; each alone, together,\n"
         "                                     or with --ensure\n"
         "  --help                             this text\n"
         "Drives (default: the machine's own fixed disks):\n"
         "  --disk PATH, --removable-disk PATH a device or an image file, in order\n"
         "A failed change says why on standard error (with --json in \"reason\").\n"
         "Exit status: 0 done, 1 failed, 2 usage error.\n";
}

PromptAnswer CommandLinePrompt::AskYesNoWarning(const std::string& /*title*/,
                                                const std::string& /*text*/) {
  Out_ << "A restart is needed to finish the change; restart the machine when convenient.\n";
  return PromptAnswer::No;
}

int RunCommandLine(Platform& platform, DispatchQueue& queue, const CommandLineRequest& request,
                   const std::vector<ListedDrive>& drives, std::ostream& out, std::ostream& err) {
  if (!request.Error.empty()) {
    err << "hibernest: " << request.Error << "\n" << CommandLineUsage();
    return 2;
  }
  if (request.What == CommandLineRequest::Action::Help) {
    out << CommandLineUsage();
    return 0;
  }
  // The settings alone need neither the disks nor the memory.
  if (request.What == CommandLineRequest::Action::Wakeup) {
    return RunWakeupSettings(platform.wakeup, request.Wakeup, request.Json, out, err);
  }
  const bool readsOnly = request.What == CommandLineRequest::Action::List ||
                         request.What == CommandLineRequest::Action::Check;
  if (!readsOnly && !TakeInstanceMark(platform)) {
    err << "hibernest: another Hibernest is running; close it, then try again\n";
    return 1;
  }
  // Where the disks are reached through a privileged helper, an administrator is asked here.
  if (const std::string refusal = platform.access.Refusal(); !refusal.empty()) {
    err << "hibernest: administrator rights are needed to see and change the disks (" << refusal
        << ")\n";
    return 1;
  }
  // What the memory query reads is the log's (/DEBUG); standard error says only where an
  // unknown memory matters.
  TWmiInfo::GetLoggingInstance(platform.memory);
  TMainForm form(platform);
  form.ListedDrives = drives;
  // A long step shows what runs and how far it got as it goes; a JSON report owns standard
  // output.
  std::ostream& progress = request.Json ? err : out;
  form.OnProgress = [&progress](const std::string& line) {
    progress << line << "\n" << std::flush;
  };
  form.FormShow();  // the window's preselection of disk and size
  // Said before anything else happens: a create or delete that runs ends the note.
  if (!form.InterruptedChange.empty()) err << "hibernest: " << form.InterruptedChange << "\n";
  for (const std::string& told : form.TableDamageNews()) err << "hibernest: " << told << "\n";
  const bool creates = request.What == CommandLineRequest::Action::Create ||
                       request.What == CommandLineRequest::Action::Ensure;
  if (creates && !request.SizeInMB && form.PhysicalMemorySize == 0) {
    err << "hibernest: the installed memory is unknown (" << form.MemoryUnknownReason
        << "): the size falls back to " << form.ChosenSizeInMB()
        << " MB; --size MB chooses another\n";
  }
  int status = 0;
  if (request.What == CommandLineRequest::Action::List) {
    if (request.Json) {
      std::vector<std::string> products;
      std::vector<std::int64_t> sizes;
      form.ListInventoryDetails(products, sizes);
      out << InventoryJson(form, products, sizes);
    } else {
      out << form.InventoryText();
    }
  } else if (request.What == CommandLineRequest::Action::Check) {
    status = RunReadinessCheck(form, platform, request.Json, out);
  } else if (request.What == CommandLineRequest::Action::Ensure) {
    // The settings and the partition are ensured apart: one failing does not stop the other.
    std::optional<WakeupOutcome> wakeup;
    if (request.Wakeup.Any()) wakeup = EnsureWakeup(platform.wakeup, request.Wakeup);
    status = RunEnsure(
        form, request.SizeInMB, request.Json, wakeup,
        [&]() -> std::optional<bool> {
          if (const std::string refusal = RunCreate(form, queue, request); !refusal.empty()) {
            err << refusal << "\n";
            return std::nullopt;
          }
          return EndsWith(form.StatusText, ".....Done.");
        },
        out, err);
  } else {
    const std::string before = form.InventoryText();
    const std::uint32_t createSizeMB = request.SizeInMB.value_or(form.ChosenSizeInMB());
    const std::string refusal = request.What == CommandLineRequest::Action::Create
                                    ? RunCreate(form, queue, request)
                                    : RunDelete(form, queue);
    form.ScanDisks();
    form.FindRapidStartPart();
    // The size a create that started used, against the installed memory.
    const bool created = request.What == CommandLineRequest::Action::Create && refusal.empty();
    const std::string warning =
        created ? SizeWarning(createSizeMB, form.PhysicalMemorySize) : std::string();
    status =
        ReportChange(form, request, refusal, warning, form.InventoryText() != before, out, err);
  }
  form.FormClose();
  form.FormDestroy();
  return status;
}

}  // namespace hibernest
