#pragma once

#include <string>
#include <string_view>

namespace hibernest {

// `text` as a JSON string, quotes included, with the characters that must be escaped escaped.
std::string JsonString(std::string_view text);

}  // namespace hibernest
