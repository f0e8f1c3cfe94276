// The program's one case rule, for record texts and the interpreter's
// command words alike: only a to z have capitals; every other byte, 0x80
// upward too, stays as it is.
#pragma once

#include <span>

namespace vortim {

constexpr char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

// Inline: the record pass calls it once a line, on a few bytes.
inline void upperCaseAscii(std::span<char> text) {
  for (char& c : text) c = upperAscii(c);
}

}  // namespace vortim
