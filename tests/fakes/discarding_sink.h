// Where the benchmarks' copies go: a block of kReadBlockSize that is thrown
// away when full, so that a pass's copy costs what it costs without a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "store/record_line.h"

namespace vortim {

class DiscardingSink final : public LineSink {
 public:
  std::size_t room() override { return kReadBlockSize - fill_; }
  void put(std::span<const std::uint8_t> bytes, bool) override {
    fill_ += bytes.size();
    if (fill_ >= kReadBlockSize) fill_ = 0;
    bytesPut += bytes.size();
  }

  std::uint64_t bytesPut = 0;

 private:
  std::size_t fill_ = 0;
};

}  // namespace vortim
