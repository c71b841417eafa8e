// libFuzzer target of the interpreter's script parser: any input parses to
// commands or to a syntax error (exactly one of the two), never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "diskpart/ScriptParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const hibernest::ParsedScript script =
      hibernest::ParseScript(std::string_view(reinterpret_cast<const char*>(data), size));
  if (script.Ok() == script.Error.has_value()) __builtin_trap();
  return 0;
}
