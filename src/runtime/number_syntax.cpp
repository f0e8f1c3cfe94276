#include "runtime/number_syntax.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>

#include "host/text/ascii.h"

namespace vortim {
namespace {

constexpr std::size_t kMaxSignificantDigits = 18;
// Far beyond the double range, small enough that the scale arithmetic
// cannot overflow however long the digit run is.
constexpr long long kScaleLimit = 1'000'000;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char toUpper(char c) { return upperAscii(c); }
bool isTypeMark(char c) { return c == '!' || c == '#' || c == '%' || c == '&'; }

// Whether a number carrying `mark` breaks it. `whole` means written without
// point or exponent; `inRange32` covers values the double cannot hold.
bool breaksTypeMark(char mark, bool whole, double value, bool inRange32) {
  if (mark == '%') return !whole || !inRange32 || value < -32768 || value > 32767;
  if (mark == '&') {
    return !whole || !inRange32 || value < -2147483648.0 || value > 2147483647.0;
  }
  return false;
}

NumberScan finish(double value, NumberFailure failure, std::size_t end) {
  NumberScan scan;
  scan.end = end;
  scan.failure = failure;
  // No -0: the value is shown and stored, and "-0" would surprise.
  scan.value = failure == NumberFailure::None && value != 0 ? value : 0;
  return scan;
}

// &H and &O forms; `i` stands on the ampersand.
NumberScan scanRadix(std::string_view text, std::size_t i) {
  ++i;
  unsigned base = 8;
  if (toUpper(text[i]) == 'H') {
    base = 16;
    ++i;
  } else if (toUpper(text[i]) == 'O') {
    ++i;
  }
  std::uint64_t bits = 0;
  bool beyond32 = false;
  for (; i < text.size(); ++i) {
    char c = toUpper(text[i]);
    unsigned digit;
    if (isDigit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      break;
    }
    if (digit >= base) break;
    if (!beyond32) {
      bits = bits * base + digit;
      beyond32 = bits > 0xFFFFFFFFu;
    }
  }
  double value = bits <= 0xFFFFu ? static_cast<std::int16_t>(static_cast<std::uint16_t>(bits))
                                 : static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
  char mark = 0;
  if (i < text.size() && isTypeMark(text[i])) mark = text[i++];
  if (breaksTypeMark(mark, true, value, !beyond32)) {
    return finish(0, NumberFailure::TypeMismatch, i);
  }
  return finish(value, beyond32 ? NumberFailure::Overflow : NumberFailure::None, i);
}

// The decimal form; blanks anywhere inside are ignored.
NumberScan scanDecimal(std::string_view text, std::size_t i) {
  std::size_t end = i;
  auto peek = [&]() -> char {
    while (i < text.size() && isBlank(text[i])) ++i;
    return i < text.size() ? text[i] : '\0';
  };
  auto take = [&] { end = ++i; };

  bool negative = false;
  char c = peek();
  if (c == '+' || c == '-') {
    negative = c == '-';
    take();
  }

  // value = digits * 10^scale
  std::string digits;
  long long scale = 0;
  bool point = false;
  for (;;) {
    c = peek();
    if (isDigit(c)) {
      if (digits.size() < kMaxSignificantDigits) {
        if (c != '0' || !digits.empty()) digits.push_back(c);
        if (point) --scale;
      } else if (!point) {
        ++scale;
      }
      take();
    } else if (c == '.' && !point) {
      point = true;
      take();
    } else {
      break;
    }
    scale = std::max(scale, -kScaleLimit);
    scale = std::min(scale, kScaleLimit);
  }

  bool exponent = false;
  c = toUpper(peek());
  if (c == 'E' || c == 'D') {
    exponent = true;
    take();
    bool exponentNegative = false;
    c = peek();
    if (c == '+' || c == '-') {
      exponentNegative = c == '-';
      take();
    }
    long long written = 0;
    while (isDigit(c = peek())) {
      written = std::min(written * 10 + (c - '0'), kScaleLimit);
      take();
    }
    scale += exponentNegative ? -written : written;
  }

  char mark = 0;
  if (isTypeMark(c = peek())) {
    mark = c;
    take();
  }

  double magnitude = 0;
  if (!digits.empty()) {
    // An integer literal with an exponent: no radix character, so the
    // locale cannot change how it reads. strtod rounds correctly.
    std::string literal = digits + 'e' + std::to_string(scale);
    magnitude = std::strtod(literal.c_str(), nullptr);
  }
  bool overflow = std::isinf(magnitude);
  double value = negative ? -magnitude : magnitude;
  if (breaksTypeMark(mark, !point && !exponent, value, !overflow)) {
    return finish(0, NumberFailure::TypeMismatch, end);
  }
  return finish(value, overflow ? NumberFailure::Overflow : NumberFailure::None, end);
}

}  // namespace

NumberScan scanNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  if (i + 1 < text.size() && text[i] == '&') {
    char next = toUpper(text[i + 1]);
    if (next == 'H' || next == 'O' || isDigit(next)) return scanRadix(text, i);
  }
  return scanDecimal(text, i);
}

NumberFailure roundToSingle(double value, float& out) {
  // From here on the nearest float is infinity; at the tie too, as FLT_MAX
  // has an odd significand.
  constexpr double kOverflowFrom = 0x1.ffffffp127;
  if (std::isnan(value) || std::fabs(value) >= kOverflowFrom) return NumberFailure::Overflow;
  // Converting a double above FLT_MAX is undefined, though it rounds to it.
  float single = value > FLT_MAX    ? FLT_MAX
                 : value < -FLT_MAX ? -FLT_MAX
                                    : static_cast<float>(value);
  out = single == 0 ? 0.0f : single;
  return NumberFailure::None;
}

NumberFailure roundToInteger16(double value, std::int16_t& out) {
  // -32768.5 ties to the even -32768; 32767.5 ties to 32768.
  if (std::isnan(value) || value < -32768.5 || value >= 32767.5) return NumberFailure::Overflow;
  double floor = std::floor(value);
  double fraction = value - floor;
  double rounded = floor;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(floor, 2) != 0)) rounded += 1;
  out = static_cast<std::int16_t>(rounded);
  return NumberFailure::None;
}

}  // namespace vortim
