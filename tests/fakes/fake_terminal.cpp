/*
 * Plays a queue of scripted keys against a virtual clock. Keys leave from the front in the order
 * they were scripted, and reading or waiting moves the clock forward instead of sleeping. The
 * queue is not sorted, so timed keys have to be scripted in order of arrival.
 */
#include "fakes/fake_terminal.h"

namespace vortim {

Milliseconds FakeClock::timeUntilTick(std::uint64_t tick) {
  std::uint64_t at = nanosecondsAtTick(tick);
  if (at <= nanoseconds_) return Milliseconds(0);
  // Rounds up, so that a wait this long does reach the tick: 1 ns short of it gives 1 ms, not 0.
  return Milliseconds((at - nanoseconds_ + 999999) / 1000000);
}

void FakeTerminal::type(std::string_view characters) {
  for (char c : characters) press(static_cast<std::uint8_t>(c));
}

void FakeTerminal::press(Key key) {
  // Type-ahead arrives no later than anything scripted before it.
  std::uint64_t at = keys_.empty() ? 0 : keys_.back().arrivalNs;
  keys_.push_back({key, at});
}

void FakeTerminal::typeAt(std::uint64_t ms, std::string_view characters) {
  for (char c : characters) pressAt(ms, static_cast<std::uint8_t>(c));
}

void FakeTerminal::pressAt(std::uint64_t ms, Key key) { keys_.push_back({key, ms * 1000000}); }

void FakeTerminal::present(const Screen& screen) {
  shown_ = screen;
  frames_.push_back(screen);
  ++presents_;
  if (marks_.empty() || marks_.back() != screen.mark) marks_.push_back(screen.mark);
  if (onPresent) onPresent(screen);
}

Key FakeTerminal::readKey() {
  if (keys_.empty()) {
    if (endsWith) throw *endsWith;
    throw ScriptEnded();
  }
  ScriptedKey next = keys_.front();
  keys_.pop_front();
  clock_.advanceTo(next.arrivalNs);
  return next.key;
}

bool FakeTerminal::waitForKeyDown(Milliseconds timeout) {
  std::uint64_t now = clock_.nanoseconds();
  for (const ScriptedKey& k : keys_) {
    if (k.arrivalNs <= now) continue;  // typed before the wait began
    if (k.arrivalNs - now <= static_cast<std::uint64_t>(timeout.count()) * 1000000) {
      // The key stays queued: only the clock moves, and readKey takes the key afterwards.
      clock_.advanceTo(k.arrivalNs);
      return true;
    }
    // The first key still to come arrives after the timeout, so the wait runs out.
    break;
  }
  // An endless wait with no key to come would hang the test.
  if (timeout > Milliseconds(24LL * 3600 * 1000)) throw ScriptEnded();
  clock_.advance(timeout);
  return false;
}

void FakeTerminal::discardKeys() {
  std::uint64_t now = clock_.nanoseconds();
  while (!keys_.empty() && keys_.front().arrivalNs <= now) keys_.pop_front();
}

}  // namespace vortim
