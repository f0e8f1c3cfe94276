// Bytes in memory, read as blocks the way the store reads a file: at most
// `maxCount` bytes a block, with the size of every block asked for noted.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/record_line.h"

namespace vortim {

class MemoryBlocks final : public BlockSource {
 public:
  static constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

  // Keeps `bytes`.
  explicit MemoryBlocks(std::string&& bytes, std::size_t maxCount = kNoLimit)
      : owned_(std::move(bytes)), bytes_(owned_), maxCount_(maxCount) {}
  // Reads `bytes`, which must outlive this.
  explicit MemoryBlocks(std::string_view bytes, std::size_t maxCount = kNoLimit)
      : bytes_(bytes), maxCount_(maxCount) {}
  MemoryBlocks(const MemoryBlocks&) = delete;
  MemoryBlocks& operator=(const MemoryBlocks&) = delete;

  std::size_t readBlock(std::span<std::uint8_t> space) override {
    spaces.push_back(space.size());
    std::size_t count = std::min({space.size(), maxCount_, bytes_.size() - offset_});
    // As a file's read copies: at memory speed, not a byte at a time.
    if (count > 0) std::memcpy(space.data(), bytes_.data() + offset_, count);
    offset_ += count;
    return count;
  }

  std::vector<std::size_t> spaces;  // the size offered at each request

 private:
  std::string owned_;
  std::string_view bytes_;
  std::size_t maxCount_;
  std::size_t offset_ = 0;
};

}  // namespace vortim
