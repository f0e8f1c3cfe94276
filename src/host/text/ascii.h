// The program's one case rule, for record texts and the interpreter's
// command words alike: only a to z have capitals; every other byte, 0x80
// upward too, stays as it is.
#pragma once

#include <span>

namespace vortim {

constexpr char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

void upperCaseAscii(std::span<char> text);

}  // namespace vortim
