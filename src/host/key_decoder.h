// Turns the bytes a terminal sends into keys. Pure: no I/O and no clock of
// its own, the caller passes the time, so every case is testable from a
// table of bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/key.h"

namespace vortim {

class KeyDecoder {
 public:
  // `utf8`: the terminal sends UTF-8 (mapped to code page 437, anything
  // else refused); otherwise bytes from 0x80 up are refused.
  explicit KeyDecoder(bool utf8);

  // Feeds one byte that arrived at `nowMs`; appends finished keys to `out`.
  void feed(std::uint8_t byte, std::uint64_t nowMs, std::vector<Key>& out);

  // Called when no byte came; finishes what waited too long: a lone ESC
  // after 50 ms becomes Esc, an unfinished sequence after 500 ms is
  // dropped, a broken UTF-8 character is refused.
  void expire(std::uint64_t nowMs, std::vector<Key>& out);

  // When expire() next has something to do, or nullopt if nothing waits.
  std::optional<std::uint64_t> deadline() const;

 private:
  enum class State { Ground, Escape, Csi, Ss3, LinuxFunction, Utf8 };
  static constexpr int kMaxParameters = 4;

  void step(std::uint8_t byte, std::uint64_t nowMs, std::vector<Key>& out);
  void escapeByte(std::uint8_t byte, std::uint64_t nowMs, std::vector<Key>& out);
  void sequenceByte(std::uint8_t byte, std::uint64_t nowMs, std::vector<Key>& out);
  bool parameterByte(std::uint8_t byte);
  void finishSequence(std::uint8_t final, std::vector<Key>& out);
  void abandonSequence(std::vector<Key>& out);
  void startSequence(State state, std::uint64_t nowMs);
  void startUtf8(std::uint8_t byte, std::uint64_t nowMs, bool alt, std::vector<Key>& out);
  void utf8Byte(std::uint8_t byte, std::uint64_t nowMs, std::vector<Key>& out);

  bool utf8_;
  State state_ = State::Ground;
  // When the pending ESC, sequence or UTF-8 character began.
  std::uint64_t startMs_ = 0;

  // The sequence after ESC [ or ESC O.
  int parameters_[kMaxParameters] = {};
  int parameterCount_ = 0;
  bool sawSequenceByte_ = false;
  bool privateMarker_ = false;
  bool unknownSequence_ = false;

  // The UTF-8 character being put together.
  char32_t codePoint_ = 0;
  int continuationsLeft_ = 0;
  std::uint8_t nextLow_ = 0x80;
  std::uint8_t nextHigh_ = 0xBF;
  bool altCharacter_ = false;
};

}  // namespace vortim
