#include "system/WmiInfo.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <system_error>

#include "diag/DebugConsole.h"
#include "platform/FirmwareTables.h"
#include "system/SmbiosTable.h"

namespace hibernest {
namespace {

std::string Hex(std::uint32_t value, const char* format) {
  char digits[9] = {};
  std::snprintf(digits, sizeof(digits), format, value);
  return digits;
}

// A byte count in decimal text, whole and non-negative; nothing otherwise.
std::optional<std::int64_t> ParseCapacity(const std::string& text) {
  std::int64_t bytes = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, bytes);
  if (text.empty() || error != std::errc() || stop != end || bytes < 0) return std::nullopt;
  return bytes;
}

}  // namespace

TWmiInfo* TWmiInfo::Instance_ = nullptr;

TWmiInfo& TWmiInfo::GetInstance(FirmwareTables& tables, std::ostream& out) {
  if (Instance_ == nullptr) Instance_ = new TWmiInfo(tables, out);
  return *Instance_;
}

void TWmiInfo::ReleaseInstance() {
  delete Instance_;
  Instance_ = nullptr;
}

TWmiInfo::TWmiInfo(FirmwareTables& tables, std::ostream& out) : Tables_(tables), Out_(out) {}

void TWmiInfo::ReportFailure(const std::string& message, std::uint32_t code) {
  const std::string text = message + ". Error code = 0x";
  TDebugConsole::GetInstance(false).WriteLine(text + Hex(code, "%08X"));
  Out_ << text << Hex(code, "%x") << '\n';
}

std::uint32_t TWmiInfo::GetPhysicalMemorySize() {
  std::int64_t totalMb = 0;

  const SmbiosTableRead read = Tables_.ReadSmbiosTable();
  if (!read.Table) {
    ReportFailure(read.Message, read.ErrorCode);
    return 0;
  }
  Out_ << "Read the SMBIOS table (" << read.Table->size() << " bytes)\n";
  const MemoryModuleList list = ReadMemoryModules(*read.Table);
  if (!list.Error.empty()) {
    ReportFailure(list.Error, list.ErrorCode);
    return 0;
  }

  const std::size_t modulesRead = std::min(list.Modules.size(), kMaxMemoryModules);
  for (std::size_t i = 0; i < modulesRead; ++i) {
    const MemoryModule& module = list.Modules[i];
    Out_ << "BankLabel=" << module.BankLabel << '\n';
    std::int64_t moduleMb = 0;
    if (const auto bytes = ParseCapacity(module.Capacity)) {
      moduleMb = *bytes / 1048576;
    } else {
      // One module the firmware cannot size does not make the others unknown.
      TDebugConsole::GetInstance(false).WriteLine("Capacity unknown: module " + module.BankLabel +
                                                  " not counted");
    }
    if (module.FormFactor == kFormFactorDimm || module.FormFactor == kFormFactorSodimm) {
      totalMb += moduleMb;
    }
    Out_ << "Capacity=" << moduleMb << '\n';
    Out_ << "Caption=" << module.Caption << '\n';
    Out_ << "CreationClassName=" << module.CreationClassName << '\n';
    Out_ << "DataWidth=" << (module.DataWidth ? std::to_string(*module.DataWidth) : "") << '\n';
    Out_ << "Description=" << module.Description << '\n';
  }
  Out_.flush();
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(totalMb) & 0xFFFFFFFFu);
}

}  // namespace hibernest
