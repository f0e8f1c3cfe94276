// A scripted terminal and a virtual clock: keys arrive at chosen virtual
// times, pauses cost no real time, and the screen is read back from memory.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/clock/clock.h"
#include "host/terminal/terminal.h"

namespace vortim {

// Thrown when the program waits for a key that the script does not have.
struct ScriptEnded : std::runtime_error {
  ScriptEnded() : std::runtime_error("the key script has run out") {}
};

class FakeClock final : public Clock {
 public:
  std::uint64_t ticks() override { return ticksAt(nanoseconds_); }
  Milliseconds timeUntilTick(std::uint64_t tick) override;
  std::uint64_t milliseconds() override { return nanoseconds_ / 1000000; }

  void advance(Milliseconds by) {
    nanoseconds_ += static_cast<std::uint64_t>(by.count()) * 1000000;
  }
  void advanceTo(std::uint64_t nanoseconds) {
    if (nanoseconds > nanoseconds_) nanoseconds_ = nanoseconds;
  }
  std::uint64_t nanoseconds() const { return nanoseconds_; }

 private:
  std::uint64_t nanoseconds_ = 0;
};

class FakeTerminal final : public Terminal {
 public:
  explicit FakeTerminal(FakeClock& clock) : clock_(clock) {}

  // Keys already typed when the program looks (type-ahead).
  void type(std::string_view characters);
  void press(Key key);
  // A whole answer: the characters, then Enter.
  void typeLine(std::string_view characters) {
    type(characters);
    press(13);
  }
  // Keys that go down at virtual time `ms` (counted from the start).
  void typeAt(std::uint64_t ms, std::string_view characters);
  void pressAt(std::uint64_t ms, Key key);

  void present(const Screen& screen) override;
  Key readKey() override;
  bool waitForKeyDown(Milliseconds timeout) override;
  void discardKeys() override;
  void beep() override { ++beeps_; }
  void suspend() override { ++suspends_; }
  void resume() override { ++resumes_; }
  void writeBelowChildOutput(std::string_view line) override {
    belowChildOutput_.emplace_back(line);
  }
  int suspends() const { return suspends_; }
  int resumes() const { return resumes_; }
  // The lines written below a child's output, in order.
  const std::vector<std::string>& belowChildOutput() const { return belowChildOutput_; }

  // When set, what readKey throws once the script has run out, in place of
  // ScriptEnded: the terminal hanging up, failing or left at the notice.
  std::optional<TerminalEnded> endsWith;

  // Called with every screen as it is presented: what else holds at that
  // moment (the files, say) can be looked at there.
  std::function<void(const Screen&)> onPresent;

  const Screen& shown() const { return shown_; }
  // Every screen presented, in order.
  const std::vector<Screen>& frames() const { return frames_; }
  int beeps() const { return beeps_; }
  int presents() const { return presents_; }
  // Cursor marks seen by present(), in order, without repeats.
  const std::vector<CursorMark>& marks() const { return marks_; }
  std::size_t keysLeft() const { return keys_.size(); }

 private:
  struct ScriptedKey {
    Key key;
    std::uint64_t arrivalNs;
  };
  FakeClock& clock_;
  std::deque<ScriptedKey> keys_;
  Screen shown_;
  std::vector<Screen> frames_;
  int beeps_ = 0;
  int presents_ = 0;
  int suspends_ = 0;
  int resumes_ = 0;
  std::vector<std::string> belowChildOutput_;
  std::vector<CursorMark> marks_;
};

}  // namespace vortim
