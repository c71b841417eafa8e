#pragma once

#include <string>
#include <string_view>

namespace hibernest {

// Text is UTF-8 inside the program and UTF-16 at the Windows boundary; the
// system's ANSI code page only for the few functions that take 8-bit text.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);
std::string AnsiFromUtf8(std::string_view text);
std::string Utf8FromAnsi(std::string_view text);

// The system's message text for an error number, without its line break.
std::string SystemMessage(unsigned long error);

}  // namespace hibernest
