#include "host/keys/key_decoder.h"

#include <algorithm>
#include <limits>

#include "host/code_page/cp437.h"

namespace vortim {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint64_t kLoneEscMs = 50;
// Long enough for a sequence split over a slow ssh link.
constexpr std::uint64_t kSequenceMs = 500;
constexpr int kParameterCap = 10000;

// Modifier bits as terminals encode them: parameter = 1 + bits.
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;
constexpr int kMeta = 8;
constexpr int kAllModifiers = kShift | kAlt | kCtrl | kMeta;

constexpr int kCsiForm = 1;
constexpr int kSs3Form = 2;

struct FinalKey {
  char final;
  int forms;
  Key key;
  int modifiers;
};

// Keys named by the final byte of ESC [ ... or ESC O ...
constexpr FinalKey kFinalKeys[] = {
    {'A', kCsiForm | kSs3Form, kKeyUp, 0},
    {'B', kCsiForm | kSs3Form, kKeyDown, 0},
    {'C', kCsiForm | kSs3Form, kKeyRight, 0},
    {'D', kCsiForm | kSs3Form, kKeyLeft, 0},
    {'H', kCsiForm | kSs3Form, kKeyHome, 0},
    {'F', kCsiForm | kSs3Form, kKeyEnd, 0},
    {'P', kCsiForm | kSs3Form, kKeyF1, 0},
    {'Q', kCsiForm | kSs3Form, kKeyF1 + 1, 0},
    {'R', kCsiForm | kSs3Form, kKeyF1 + 2, 0},
    {'S', kCsiForm | kSs3Form, kKeyF1 + 3, 0},
    {'Z', kCsiForm, kKeyShiftTab, 0},
    // rxvt: ESC [ a-d are Shift with the arrows, ESC O a-d Ctrl.
    {'a', kCsiForm, kKeyUp, kShift},
    {'b', kCsiForm, kKeyDown, kShift},
    {'c', kCsiForm, kKeyRight, kShift},
    {'d', kCsiForm, kKeyLeft, kShift},
    {'a', kSs3Form, kKeyUp, kCtrl},
    {'b', kSs3Form, kKeyDown, kCtrl},
    {'c', kSs3Form, kKeyRight, kCtrl},
    {'d', kSs3Form, kKeyLeft, kCtrl},
    // The numeric keypad in application mode.
    {'M', kSs3Form, 13, 0},
    {'X', kSs3Form, '=', 0},
    {'j', kSs3Form, '*', 0},
    {'k', kSs3Form, '+', 0},
    {'l', kSs3Form, ',', 0},
    {'m', kSs3Form, '-', 0},
    {'n', kSs3Form, '.', 0},
    {'o', kSs3Form, '/', 0},
    {'p', kSs3Form, '0', 0},
    {'q', kSs3Form, '1', 0},
    {'r', kSs3Form, '2', 0},
    {'s', kSs3Form, '3', 0},
    {'t', kSs3Form, '4', 0},
    {'u', kSs3Form, '5', 0},
    {'v', kSs3Form, '6', 0},
    {'w', kSs3Form, '7', 0},
    {'x', kSs3Form, '8', 0},
    {'y', kSs3Form, '9', 0},
};

struct NumberKey {
  int number;
  Key key;
};

// Keys named by the number of ESC [ n ~ (and rxvt's ESC [ n ^, $, @).
constexpr NumberKey kNumberKeys[] = {
    {1, kKeyHome},
    {2, kKeyInsert},
    {3, kKeyDelete},
    {4, kKeyEnd},
    {5, kKeyPageUp},
    {6, kKeyPageDown},
    {7, kKeyHome},
    {8, kKeyEnd},
    {11, kKeyF1},
    {12, kKeyF1 + 1},
    {13, kKeyF1 + 2},
    {14, kKeyF1 + 3},
    {15, kKeyF1 + 4},
    {17, kKeyF1 + 5},
    {18, kKeyF1 + 6},
    {19, kKeyF1 + 7},
    {20, kKeyF1 + 8},
    {21, kKeyF1 + 9},
    {23, kKeyF1 + 10},
    {24, kKeyF1 + 11},
    // F13-F20, which rxvt and the Linux console send for Shift with F1-F10.
    {25, kKeyModifiedFunction},
    {26, kKeyModifiedFunction},
    {28, kKeyModifiedFunction},
    {29, kKeyModifiedFunction},
    {31, kKeyModifiedFunction},
    {32, kKeyModifiedFunction},
    {33, kKeyModifiedFunction},
    {34, kKeyModifiedFunction},
};

struct NumberSuffix {
  char final;
  int modifiers;
};

// rxvt marks modifiers with the final byte instead of a parameter.
constexpr NumberSuffix kNumberSuffixes[] = {
    {'~', 0}, {'^', kCtrl}, {'$', kShift}, {'@', kCtrl | kShift}};

struct CtrlKey {
  Key plain;
  Key ctrl;
};

constexpr CtrlKey kCtrlKeys[] = {
    {kKeyLeft, kKeyCtrlLeft}, {kKeyRight, kKeyCtrlRight},   {kKeyHome, kKeyCtrlHome},
    {kKeyEnd, kKeyCtrlEnd},   {kKeyPageUp, kKeyCtrlPageUp}, {kKeyPageDown, kKeyCtrlPageDown},
};

// The modifier bits of a parameter, or -1 if it names none that exist.
int modifierBits(int parameter) {
  if (parameter <= 1) return 0;
  int bits = parameter - 1;
  return bits <= kAllModifiers ? bits : -1;
}

Key applyModifiers(Key key, int modifiers) {
  if (key >= kKeyF1 && key < kKeyF1 + 12) return modifiers != 0 ? kKeyModifiedFunction : key;
  // Only Ctrl has codes of its own; Shift, Alt and Meta leave a cursor key as it is.
  if (modifiers & kCtrl) {
    for (const CtrlKey& entry : kCtrlKeys) {
      if (entry.plain == key) return entry.ctrl;
    }
  }
  return key;
}

std::uint64_t later(std::uint64_t startMs, std::uint64_t waitMs) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  return startMs > kMax - waitMs ? kMax : startMs + waitMs;
}

bool isFinalByte(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

// What terminals send after ESC O: the finals of the keys above, and E, the
// keypad's middle key, which names nothing here.
bool isSs3Final(std::uint8_t byte) {
  if (byte == 'E') return true;
  for (const FinalKey& entry : kFinalKeys) {
    if (entry.final == byte && (entry.forms & kSs3Form)) return true;
  }
  return false;
}

bool isPrintable(std::uint8_t byte) { return byte >= 0x20 && byte < 0x7F; }

bool usableKeyString(const KeyString& entry, std::size_t maxLength) {
  const std::string& bytes = entry.bytes;
  // ESC [ or ESC O alone would shadow every key of their family.
  if (bytes.size() < 2 || bytes.size() > maxLength || bytes[0] != '\x1b' || bytes == "\x1b[" ||
      bytes == "\x1bO") {
    return false;
  }
  return std::all_of(bytes.begin() + 1, bytes.end(),
                     [](char c) { return isPrintable(static_cast<std::uint8_t>(c)); });
}

}  // namespace

InputEncoding InputEncoding::latin1(Kind kind) {
  InputEncoding encoding;
  encoding.kind = kind;
  for (std::size_t i = 0; i < encoding.upperHalf.size(); ++i) {
    encoding.upperHalf[i] = static_cast<char32_t>(0x80 + i);
  }
  return encoding;
}

KeyDecoder::KeyDecoder(InputEncoding encoding, std::vector<KeyString> described)
    : encoding_(encoding) {
  for (KeyString& entry : described) {
    if (usableKeyString(entry, kMaxPending)) described_.push_back(std::move(entry));
  }
}

void KeyDecoder::feed(std::uint8_t byte, std::uint64_t nowMs, std::vector<Key>& out) {
  expire(nowMs, out);
  step(byte, nowMs, out);
}

void KeyDecoder::expire(std::uint64_t nowMs, std::vector<Key>& out) {
  std::optional<std::uint64_t> due = deadline();
  if (!due || nowMs < *due) return;
  switch (state_) {
    case State::Escape:
      out.push_back(kEsc);
      break;
    case State::Csi:
    case State::Ss3:
    case State::LinuxFunction:
      abandonSequence(out);
      break;
    case State::Described:
      rejectEscape(out);
      break;
    case State::Utf8:
      utf8Failed(out);
      break;
    case State::Ground:
      break;
  }
  state_ = State::Ground;
  pending_.clear();
}

std::optional<std::uint64_t> KeyDecoder::deadline() const {
  switch (state_) {
    case State::Ground:
      return std::nullopt;
    case State::Escape:
      return later(startMs_, kLoneEscMs);
    case State::Csi:
    case State::Ss3:
    case State::LinuxFunction:
    case State::Described:
    case State::Utf8:
      return later(startMs_, kSequenceMs);
  }
  return std::nullopt;
}

void KeyDecoder::step(std::uint8_t byte, std::uint64_t nowMs, std::vector<Key>& out) {
  switch (state_) {
    case State::Escape:
      escapeByte(byte, nowMs, out);
      return;
    case State::Csi:
    case State::Ss3:
    case State::LinuxFunction:
    case State::Described:
      sequenceByte(byte, nowMs, out);
      return;
    case State::Utf8:
      utf8Byte(byte, nowMs, out);
      return;
    case State::Ground:
      break;
  }
  if (byte == kEsc) {
    state_ = State::Escape;
    startMs_ = nowMs;
    pending_.assign(1, static_cast<char>(kEsc));
  } else if (byte == 0x7F || byte == 0x08) {
    out.push_back(8);
  } else if (byte < 0x80) {
    out.push_back(byte);
  } else if (encoding_.kind == InputEncoding::Kind::SingleByte) {
    singleByte(byte, out);
  } else {
    startUtf8(byte, nowMs, out);
  }
}

void KeyDecoder::escapeByte(std::uint8_t byte, std::uint64_t nowMs, std::vector<Key>& out) {
  if (byte == kEsc) {
    out.push_back(kEsc);
    startMs_ = nowMs;
    return;
  }
  if (!isPrintable(byte)) {
    // Esc and a key of its own: Enter, Ctrl+C or a letter is never lost.
    out.push_back(kEsc);
    state_ = State::Ground;
    pending_.clear();
    step(byte, nowMs, out);
    return;
  }
  pending_ += static_cast<char>(byte);
  if (describedExactly(out)) return;
  if (byte == '[') {
    startSequence(State::Csi, nowMs);
  } else if (byte == 'O') {
    startSequence(State::Ss3, nowMs);
  } else if (describedPrefix()) {
    state_ = State::Described;
    startMs_ = nowMs;
  } else {
    rejectEscape(out);
  }
}

void KeyDecoder::startSequence(State state, std::uint64_t nowMs) {
  state_ = state;
  startMs_ = nowMs;
  std::fill(std::begin(parameters_), std::end(parameters_), 0);
  parameterCount_ = 0;
  sawSequenceByte_ = false;
  privateMarker_ = false;
  unknownSequence_ = false;
}

void KeyDecoder::sequenceByte(std::uint8_t byte, std::uint64_t nowMs, std::vector<Key>& out) {
  if (!isPrintable(byte)) {
    // Not part of any sequence: the sequence was cut short, the byte is a key.
    if (state_ == State::Described) {
      rejectEscape(out);
    } else {
      abandonSequence(out);
    }
    pending_.clear();
    step(byte, nowMs, out);
    return;
  }
  if (pending_.size() < kMaxPending) pending_ += static_cast<char>(byte);
  if (describedExactly(out)) return;
  if (state_ == State::Described) {
    if (!describedPrefix()) rejectEscape(out);
    return;
  }
  bool first = !sawSequenceByte_;
  sawSequenceByte_ = true;
  if (state_ == State::LinuxFunction) {
    if (byte >= 'A' && byte <= 'E') out.push_back(kKeyF1 + (byte - 'A'));
    if (isFinalByte(byte)) state_ = State::Ground;
    return;
  }
  if (state_ == State::Csi && first && byte == '[') {
    state_ = State::LinuxFunction;
    return;
  }
  if (state_ == State::Ss3) {
    // Only digits and the known finals follow ESC O; anything else was typed
    // after an Esc (O'Brien), not sent by a key.
    bool digits = (byte >= '0' && byte <= '9') || byte == ';';
    if (!digits && !isSs3Final(byte)) {
      if (describedPrefix()) {
        state_ = State::Described;
      } else {
        rejectEscape(out);
      }
      return;
    }
  }
  if (parameterByte(byte)) return;
  // '$' is rxvt's Shift suffix unless the sequence is a report of some kind.
  bool rxvtShift = state_ == State::Csi && byte == '$' && !privateMarker_ && !unknownSequence_;
  if (isFinalByte(byte) || rxvtShift) {
    finishSequence(byte, out);
    state_ = State::Ground;
    pending_.clear();
    return;
  }
  unknownSequence_ = true;  // an intermediate byte: nothing a key sends
}

bool KeyDecoder::parameterByte(std::uint8_t byte) {
  if (byte >= '0' && byte <= '9') {
    if (parameterCount_ == 0) parameterCount_ = 1;
    int& parameter = parameters_[parameterCount_ - 1];
    parameter = std::min(parameter * 10 + (byte - '0'), kParameterCap);
    return true;
  }
  if (byte == ';') {
    if (parameterCount_ == 0) parameterCount_ = 1;
    if (parameterCount_ == kMaxParameters) {
      unknownSequence_ = true;
    } else {
      ++parameterCount_;
    }
    return true;
  }
  if (byte == ':') {
    unknownSequence_ = true;
    return true;
  }
  if (byte >= '<' && byte <= '?') {
    privateMarker_ = true;
    return true;
  }
  return false;
}

void KeyDecoder::finishSequence(std::uint8_t final, std::vector<Key>& out) {
  if (unknownSequence_ || privateMarker_ || parameterCount_ > 2) return;
  if (state_ == State::Csi) {
    for (const NumberSuffix& suffix : kNumberSuffixes) {
      if (suffix.final != final) continue;
      int bits = modifierBits(parameterCount_ == 2 ? parameters_[1] : 1);
      if (parameterCount_ == 0 || bits < 0) return;
      for (const NumberKey& entry : kNumberKeys) {
        if (entry.number == parameters_[0]) {
          out.push_back(applyModifiers(entry.key, bits | suffix.modifiers));
          return;
        }
      }
      return;
    }
  }
  int form = state_ == State::Csi ? kCsiForm : kSs3Form;
  for (const FinalKey& entry : kFinalKeys) {
    if (entry.final != final || !(entry.forms & form)) continue;
    // ESC [ 1 ; m X, or the older ESC [ m X and ESC O m X.
    int bits = modifierBits(parameterCount_ == 0 ? 1 : parameters_[parameterCount_ - 1]);
    if (bits < 0) return;
    out.push_back(applyModifiers(entry.key, bits | entry.modifiers));
    return;
  }
}

void KeyDecoder::abandonSequence(std::vector<Key>& out) {
  // A bare ESC [ or ESC O: Esc, then [ or O typed.
  if (!sawSequenceByte_) {
    rejectEscape(out);
    return;
  }
  state_ = State::Ground;
  pending_.clear();
}

void KeyDecoder::rejectEscape(std::vector<Key>& out) {
  out.push_back(kEsc);
  // A runaway sequence is no one's typing: it goes whole.
  if (pending_.size() < kMaxPending) {
    for (std::size_t i = 1; i < pending_.size(); ++i) {
      out.push_back(static_cast<std::uint8_t>(pending_[i]));
    }
  }
  state_ = State::Ground;
  pending_.clear();
}

bool KeyDecoder::describedExactly(std::vector<Key>& out) {
  for (const KeyString& entry : described_) {
    if (entry.bytes == pending_) {
      out.push_back(entry.key);
      state_ = State::Ground;
      pending_.clear();
      return true;
    }
  }
  return false;
}

bool KeyDecoder::describedPrefix() const {
  return std::any_of(described_.begin(), described_.end(), [this](const KeyString& entry) {
    return entry.bytes.size() > pending_.size() &&
           entry.bytes.compare(0, pending_.size(), pending_) == 0;
  });
}

void KeyDecoder::singleByte(std::uint8_t byte, std::vector<Key>& out) const {
  char32_t character = encoding_.upperHalf[byte - 0x80];
  std::optional<std::uint8_t> mapped;
  if (character != 0) mapped = unicodeToCp437(character);
  out.push_back(mapped ? Key{*mapped} : kKeyRefused);
}

void KeyDecoder::utf8Failed(std::vector<Key>& out) {
  if (encoding_.kind == InputEncoding::Kind::Utf8OrSingleByte) {
    // Not UTF-8 after all: each byte is a character of its own.
    for (char c : pending_) singleByte(static_cast<std::uint8_t>(c), out);
  } else {
    out.push_back(kKeyRefused);
  }
  state_ = State::Ground;
  pending_.clear();
}

void KeyDecoder::startUtf8(std::uint8_t byte, std::uint64_t nowMs, std::vector<Key>& out) {
  state_ = State::Ground;
  nextLow_ = 0x80;
  nextHigh_ = 0xBF;
  pending_.assign(1, static_cast<char>(byte));
  if (byte >= 0xC2 && byte <= 0xDF) {
    continuationsLeft_ = 1;
    codePoint_ = byte & 0x1F;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    continuationsLeft_ = 2;
    codePoint_ = byte & 0x0F;
    // No overlong forms and no surrogates.
    if (byte == 0xE0) nextLow_ = 0xA0;
    if (byte == 0xED) nextHigh_ = 0x9F;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    continuationsLeft_ = 3;
    codePoint_ = byte & 0x07;
    if (byte == 0xF0) nextLow_ = 0x90;
    if (byte == 0xF4) nextHigh_ = 0x8F;
  } else {
    utf8Failed(out);
    return;
  }
  state_ = State::Utf8;
  startMs_ = nowMs;
}

void KeyDecoder::utf8Byte(std::uint8_t byte, std::uint64_t nowMs, std::vector<Key>& out) {
  if (byte < nextLow_ || byte > nextHigh_) {
    utf8Failed(out);
    step(byte, nowMs, out);
    return;
  }
  pending_ += static_cast<char>(byte);
  codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
  nextLow_ = 0x80;
  nextHigh_ = 0xBF;
  if (--continuationsLeft_ > 0) return;
  state_ = State::Ground;
  pending_.clear();
  std::optional<std::uint8_t> character = unicodeToCp437(codePoint_);
  out.push_back(character ? Key{*character} : kKeyRefused);
}

}  // namespace vortim
