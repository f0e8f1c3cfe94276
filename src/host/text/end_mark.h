// The end-of-data mark of the data files, as the program and its command
// interpreter both read it: the data ends at the first Ctrl-Z, and a byte
// other than Ctrl-Z behind it is hidden. No step reads hidden bytes, so a
// file with them is damaged and no step may change it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vortim {

inline constexpr std::uint8_t kCtrlZ = 0x1A;

struct HiddenBytes {
  std::uint64_t markOffset;   // the first Ctrl-Z, counted from 0
  std::uint64_t firstHidden;  // the first byte behind it that is not a Ctrl-Z
  std::uint64_t behindMark;   // every byte behind the mark, Ctrl-Z or not
};

// Takes a file's bytes in order, a block at a time, from `start` on.
class EndMarkScan {
 public:
  explicit EndMarkScan(std::uint64_t start = 0) : offset_(start) {}

  // The next bytes of the file; gives how many of them are data (all of
  // them until the mark).
  std::size_t feed(std::span<const std::uint8_t> bytes);
  std::size_t feed(std::string_view bytes) {
    return feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }

  std::optional<std::uint64_t> mark() const { return mark_; }
  // Once every byte has been fed.
  std::optional<HiddenBytes> hidden() const;

 private:
  std::uint64_t offset_;
  std::optional<std::uint64_t> mark_;
  std::optional<std::uint64_t> firstHidden_;
};

// The data of `bytes`: everything before the first Ctrl-Z.
std::string_view dataOf(std::string_view bytes);

}  // namespace vortim
