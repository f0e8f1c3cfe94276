#include "host/clock/posix_clock.h"

#include <time.h>

namespace vortim {
namespace {

std::uint64_t nowNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ULL +
         static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace

std::uint64_t PosixClock::ticks() { return ticksAt(nowNanoseconds()); }

Milliseconds PosixClock::timeUntilTick(std::uint64_t tick) {
  std::uint64_t target = nanosecondsAtTick(tick);
  std::uint64_t now = nowNanoseconds();
  if (now >= target) return Milliseconds(0);
  // Rounded up: a wait that ends before the tick would end a pause early.
  return Milliseconds((target - now + 999999) / 1000000);
}

std::uint64_t PosixClock::milliseconds() { return nowNanoseconds() / 1000000; }

}  // namespace vortim
