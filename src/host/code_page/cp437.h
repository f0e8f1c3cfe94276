// Code page 437, the screen's character set, and Unicode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vortim {

// The Unicode character shown for a code page 437 byte: 0x01-0x1F as their
// symbols (smiley, hearts ...), 0x7F as the house, 0x80-0xFF as accented
// letters and box drawing. 0x00 and 0x20 show as a blank.
char32_t cp437ToUnicode(std::uint8_t byte);

// The code page 437 byte for a typed Unicode character, if there is one.
// Printable ASCII maps to itself.
std::optional<std::uint8_t> unicodeToCp437(char32_t character);

// Appends the UTF-8 form of `character`.
void appendUtf8(char32_t character, std::string& out);

}  // namespace vortim
