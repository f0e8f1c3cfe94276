// Copies of a few bytes, inline: the item reader stores, and the line
// writer writes, texts of a few bytes each, nine to a line, where a call
// to memcpy costs more than the copy itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vortim {

// memcpy(to, from, count) for ranges that do not overlap. Up to 32 bytes
// by two loads and two stores that may overlap each other; more by memcpy.
[[gnu::always_inline]] inline void copyShort(char* to, const char* from, std::size_t count) {
  auto pair = [&](auto word) {
    constexpr std::size_t size = sizeof(word);
    decltype(word) head;
    decltype(word) tail;
    std::memcpy(&head, from, size);
    std::memcpy(&tail, from + count - size, size);
    std::memcpy(to, &head, size);
    std::memcpy(to + count - size, &tail, size);
  };
  struct Sixteen {
    std::uint64_t low, high;
  };
  if (count >= 16) {
    if (count > 32) {
      std::memcpy(to, from, count);
    } else {
      pair(Sixteen{});
    }
  } else if (count >= 8) {
    pair(std::uint64_t{});
  } else if (count >= 4) {
    pair(std::uint32_t{});
  } else if (count > 0) {
    to[0] = from[0];
    to[count / 2] = from[count / 2];
    to[count - 1] = from[count - 1];
  }
}

}  // namespace vortim
