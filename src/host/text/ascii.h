// The program's one case rule, for record texts and the interpreter's
// command words alike: only a to z have capitals; every other byte, 0x80
// upward too, stays as it is.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

namespace vortim {

constexpr char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

// upperAscii on each of the eight bytes of `word`: a byte whose low seven
// bits lie within a to z and whose top bit is clear loses 0x20. No sum
// carries out of its byte.
constexpr std::uint64_t upperAsciiWord(std::uint64_t word) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
  constexpr std::uint64_t kTops = 0x8080808080808080;
  std::uint64_t low = word & kLow7;
  std::uint64_t fromA = low + 0x1F1F1F1F1F1F1F1F;  // top bit set from 'a' (0x61) on
  std::uint64_t pastZ = low + 0x0505050505050505;  // top bit set past 'z' (0x7A)
  std::uint64_t small = fromA & ~pastZ & ~word & kTops;
  return word ^ (small >> 2);
}

// Inline: the record pass calls it once a line, on a few bytes, eight at
// a time; the last eight overlap the word before, and a capital stays one.
inline void upperCaseAscii(std::span<char> text) {
  if (text.size() < 8) {
    for (char& c : text) c = upperAscii(c);
    return;
  }
  auto upper = [](char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    word = upperAsciiWord(word);
    std::memcpy(at, &word, 8);
  };
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) upper(text.data() + at);
  if (at < text.size()) upper(text.data() + text.size() - 8);
}

}  // namespace vortim
