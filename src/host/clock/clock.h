// The tick clock that timed pauses count.
#pragma once

#include <chrono>
#include <cstdint>

namespace vortim {

using Milliseconds = std::chrono::milliseconds;

// Ticks come 1193182/65536 times a second (about 18.2), counted from a
// steady clock: the time of day plays no part.
class Clock {
 public:
  virtual ~Clock() = default;
  // Ticks since some fixed start; never goes back.
  virtual std::uint64_t ticks() = 0;
  // Time until the tick count reaches `tick` (zero if it has).
  virtual Milliseconds timeUntilTick(std::uint64_t tick) = 0;
  // A steady millisecond count, for throttling screen updates.
  virtual std::uint64_t milliseconds() = 0;
};

// Tick arithmetic shared by the real and the fake clock.
constexpr std::uint64_t kTickNumerator = 1193182;
constexpr std::uint64_t kTickDenominator = 65536;
inline std::uint64_t ticksAt(std::uint64_t nanoseconds) {
  // Split so that no product overflows 64 bits.
  std::uint64_t scaledSeconds = nanoseconds / 1000000000ULL * kTickNumerator;
  std::uint64_t rest = nanoseconds % 1000000000ULL;
  return scaledSeconds / kTickDenominator +
         (scaledSeconds % kTickDenominator * 1000000000ULL + rest * kTickNumerator) /
             (kTickDenominator * 1000000000ULL);
}
// The first nanosecond count at which ticksAt() reaches `tick`.
inline std::uint64_t nanosecondsAtTick(std::uint64_t tick) {
  std::uint64_t scaled = tick * kTickDenominator;
  return scaled / kTickNumerator * 1000000000ULL +
         (scaled % kTickNumerator * 1000000000ULL + kTickNumerator - 1) / kTickNumerator;
}

}  // namespace vortim
