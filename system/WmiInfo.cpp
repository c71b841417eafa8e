/*
 * Adds up the installed memory from the modules a MemoryModules port lists, writing out what it
 * reads on the way. GetPhysicalMemorySize runs the query: it reads the list, reports a failure or
 * sizes and writes the modules one by one, and keeps the reason for finding none in
 * UnknownReason_. Out_ selects the target, a stream or, when null, the debug log. Whichever of
 * GetInstance and GetLoggingInstance runs first fixes port and target for both until
 * ReleaseInstance.
 */
#include "system/WmiInfo.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <system_error>

#include "diag/DebugConsole.h"

namespace hibernest {
namespace {

std::string Hex(std::uint32_t value, const char* format) {
  // Room for the eight hex digits of a 32-bit value and the closing zero.
  char digits[9] = {};
  std::snprintf(digits, sizeof(digits), format, value);
  return digits;
}

// A byte count in decimal text, whole and non-negative; nothing otherwise.
std::optional<std::int64_t> ParseCapacity(const std::string& text) {
  std::int64_t bytes = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, bytes);
  // std::from_chars takes a minus sign and stops quietly at the first character that is not a
  // digit, so the sign and the stopping point are checked here: "-1" and "1024 MB" both give
  // nothing.
  if (text.empty() || error != std::errc() || stop != end || bytes < 0) return std::nullopt;
  return bytes;
}

// The module's size in whole MB; 0, and a note in the log, when its capacity is unknown.
std::int64_t ModuleMegabytes(const MemoryModule& module) {
  // Whole division drops the rest: 1572864 bytes count as 1 MB.
  if (const auto bytes = ParseCapacity(module.Capacity)) return *bytes / 1048576;
  // One module the system cannot size does not make the others unknown.
  TDebugConsole::GetInstance(false).WriteLine("Capacity unknown: module " + module.BankLabel +
                                              " not counted");
  return 0;
}

}  // namespace

TWmiInfo* TWmiInfo::Instance_ = nullptr;

TWmiInfo& TWmiInfo::GetInstance(MemoryModules& modules, std::ostream& out) {
  if (Instance_ == nullptr) Instance_ = new TWmiInfo(modules, &out);
  return *Instance_;
}

TWmiInfo& TWmiInfo::GetLoggingInstance(MemoryModules& modules) {
  if (Instance_ == nullptr) Instance_ = new TWmiInfo(modules, nullptr);
  return *Instance_;
}

void TWmiInfo::ReleaseInstance() {
  delete Instance_;
  Instance_ = nullptr;
}

TWmiInfo::TWmiInfo(MemoryModules& modules, std::ostream* out) : Modules_(modules), Out_(out) {}

void TWmiInfo::Say(const std::string& line) {
  if (Out_ != nullptr) {
    *Out_ << line << '\n';
  } else {
    TDebugConsole::GetInstance(false).WriteLine(line);
  }
}

void TWmiInfo::ReportFailure(const MemoryModuleRead& read) {
  // The log gets the code padded, the stream gets it short: code 74 is 0x0000004A in the log and
  // 0x4a on the stream.
  TDebugConsole::GetInstance(false).WriteLine(read.Error + ". Error code = 0x" +
                                              Hex(read.ErrorCode, "%08X"));
  if (Out_ != nullptr) {
    *Out_ << read.Error << ". " << read.OutputCodeName << " = 0x" << Hex(read.ErrorCode, "%x")
          << '\n';
  }
}

void TWmiInfo::WriteModule(const MemoryModule& module, std::int64_t megabytes) {
  Say("BankLabel=" + module.BankLabel);
  Say("Capacity=" + std::to_string(megabytes));
  Say("Caption=" + module.Caption);
  Say("CreationClassName=" + module.CreationClassName);
  Say("DataWidth=" + (module.DataWidth ? std::to_string(*module.DataWidth) : ""));
  Say("Description=" + module.Description);
}

std::uint32_t TWmiInfo::GetPhysicalMemorySize() {
  std::int64_t totalMb = 0;
  // Cleared first, so that a reason from an earlier query does not outlive a successful one.
  UnknownReason_.clear();

  const MemoryModuleRead read = Modules_.ReadModules(kMaxMemoryModules);
  if (!read.Reached.empty()) Say(read.Reached);
  if (!read.Error.empty()) {
    ReportFailure(read);
    if (Out_ != nullptr) Out_->flush();
    UnknownReason_ = read.Error;
    return 0;
  }

  // Holds the limit even if the port returns more modules than it was asked for.
  const std::size_t modulesRead = std::min(read.Modules.size(), kMaxMemoryModules);
  for (std::size_t i = 0; i < modulesRead; ++i) {
    const MemoryModule& module = read.Modules[i];
    const std::int64_t moduleMb = ModuleMegabytes(module);
    // Modules of other form factors are still written out below but add nothing to the total.
    if (module.FormFactor == kFormFactorDimm || module.FormFactor == kFormFactorSodimm) {
      totalMb += moduleMb;
    }
    WriteModule(module, moduleMb);
  }
  if (Out_ != nullptr) Out_->flush();
  if (totalMb == 0)
    UnknownReason_ = "the memory table lists no DIMM or SODIMM module of known size";
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(totalMb) & 0xFFFFFFFFu);
}

}  // namespace hibernest
