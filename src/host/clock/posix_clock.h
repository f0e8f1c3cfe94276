// The real tick clock, over CLOCK_MONOTONIC.
#pragma once

#include "host/clock/clock.h"

namespace vortim {

class PosixClock final : public Clock {
 public:
  std::uint64_t ticks() override;
  Milliseconds timeUntilTick(std::uint64_t tick) override;
  std::uint64_t milliseconds() override;
};

}  // namespace vortim
