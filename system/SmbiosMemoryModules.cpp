/*
 * Fetches the raw SMBIOS table, has ReadMemoryModules parse it and passes on the modules, or the
 * error of whichever step failed.
 */
#include "system/SmbiosMemoryModules.h"

#include <utility>

#include "platform/FirmwareTables.h"
#include "system/SmbiosTable.h"

namespace hibernest {

SmbiosMemoryModules::SmbiosMemoryModules(FirmwareTables& tables) : Tables_(tables) {}

MemoryModuleRead SmbiosMemoryModules::ReadModules(std::size_t maxModules) {
  MemoryModuleRead result;
  SmbiosTableRead read = Tables_.ReadSmbiosTable();
  if (!read.Table) {
    result.Error = std::move(read.Message);
    result.ErrorCode = read.ErrorCode;
    return result;
  }
  // Set before parsing, so a malformed table still shows that the read itself worked.
  result.Reached = "Read the SMBIOS table (" + std::to_string(read.Table->size()) + " bytes)";
  MemoryModuleList list = ReadMemoryModules(*read.Table);
  if (!list.Error.empty()) {
    result.Error = std::move(list.Error);
    result.ErrorCode = list.ErrorCode;
    return result;
  }
  // Cut only after parsing, so a broken structure beyond the limit still fails the read.
  if (list.Modules.size() > maxModules) list.Modules.resize(maxModules);
  result.Modules = std::move(list.Modules);
  return result;
}

}  // namespace hibernest
