// Turns the bytes a terminal sends into keys. Pure: no I/O and no clock of
// its own, the caller passes the time, so every case is testable from a
// table of bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/keys/key.h"

namespace vortim {

// How the terminal sends characters past ASCII.
struct InputEncoding {
  enum class Kind {
    // UTF-8; anything else is refused.
    Utf8,
    // One byte a character, read through `upperHalf`.
    SingleByte,
    // UTF-8 where the bytes form it, otherwise one byte a character: for a
    // locale that names no encoding past ASCII (C, POSIX).
    Utf8OrSingleByte,
  };
  Kind kind = Kind::Utf8;
  // The characters of the bytes 0x80-0xFF; 0 where the byte is none.
  std::array<char32_t, 128> upperHalf{};

  static InputEncoding utf8() { return {}; }
  // ISO 8859-1: each byte is the code point of the same number.
  static InputEncoding latin1(Kind kind = Kind::SingleByte);
};

// A key that the terminal's description names by the bytes it sends.
struct KeyString {
  std::string bytes;
  Key key;
};

class KeyDecoder {
 public:
  // Characters are mapped to code page 437 and refused where it has none.
  // `described`: the keys that the terminal's description declares, which
  // win over the built-in families where both know a sequence; only strings
  // that begin with ESC are used.
  explicit KeyDecoder(InputEncoding encoding = InputEncoding::utf8(),
                      std::vector<KeyString> described = {});

  // Feeds one byte that arrived at `nowMs`; appends finished keys to `out`.
  // An ESC followed by a byte that continues no known key sequence is the
  // Esc key, and the bytes after it are keys of their own.
  void feed(std::uint8_t byte, std::uint64_t nowMs, std::vector<Key>& out);

  // Called when no byte came; finishes what waited too long: a lone ESC
  // after 50 ms becomes Esc, an unfinished sequence after 500 ms is
  // dropped (a bare ESC [ or ESC O is Esc and the character), a broken
  // UTF-8 character is refused.
  void expire(std::uint64_t nowMs, std::vector<Key>& out);

  // When expire() next has something to do, or nullopt if nothing waits.
  std::optional<std::uint64_t> deadline() const;

 private:
  enum class State { Ground, Escape, Csi, Ss3, LinuxFunction, Described, Utf8 };
  static constexpr int kMaxParameters = 4;
  // Longer sequences are never replayed as typed keys.
  static constexpr std::size_t kMaxPending = 32;

  void step(std::uint8_t byte, std::uint64_t nowMs, std::vector<Key>& out);
  void escapeByte(std::uint8_t byte, std::uint64_t nowMs, std::vector<Key>& out);
  void sequenceByte(std::uint8_t byte, std::uint64_t nowMs, std::vector<Key>& out);
  bool parameterByte(std::uint8_t byte);
  void finishSequence(std::uint8_t final, std::vector<Key>& out);
  void abandonSequence(std::vector<Key>& out);
  void rejectEscape(std::vector<Key>& out);
  bool describedExactly(std::vector<Key>& out);
  bool describedPrefix() const;
  void singleByte(std::uint8_t byte, std::vector<Key>& out) const;
  void utf8Failed(std::vector<Key>& out);
  void startSequence(State state, std::uint64_t nowMs);
  void startUtf8(std::uint8_t byte, std::uint64_t nowMs, std::vector<Key>& out);
  void utf8Byte(std::uint8_t byte, std::uint64_t nowMs, std::vector<Key>& out);

  InputEncoding encoding_;
  std::vector<KeyString> described_;
  State state_ = State::Ground;
  // The bytes since ESC, or of the UTF-8 character being put together.
  std::string pending_;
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
};

}  // namespace vortim
