#pragma once

#include <cstdint>
#include <string>

namespace hibernest {

// Text is held as UTF-8 throughout the program. Marker searches compare
// character by character, upper-cased with the locale's rules, so a match
// never depends on how many bytes a letter takes.

// Everything after the first case-insensitive occurrence of `marker` in `text`,
// or `defaultText` when the marker does not occur (an empty marker never does).
std::string TextAfter(const std::string& text, const std::string& marker,
                      const std::string& defaultText);
// Everything in front of the first case-insensitive occurrence of `marker`.
std::string TextBefore(const std::string& text, const std::string& marker,
                       const std::string& defaultText);
// The text between the first `first` and the next `second` after it.
std::string TextBetween(const std::string& text, const std::string& first,
                        const std::string& second, const std::string& defaultText);

// Upper-cases every character by itself (one character stays one character).
std::string UpperCase(const std::string& text);

// Blocks the calling thread for the given time.
void SleepMs(std::int32_t milliseconds);

}  // namespace hibernest
