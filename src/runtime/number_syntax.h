// The number syntax shared by typed answers and by the hours item of a
// record line: decimal with blanks ignored, E or D exponent, &H and &O
// forms, type marks ! # % &.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vortim {

enum class NumberFailure { None, Overflow, TypeMismatch };

struct NumberScan {
  // Offset just behind the number and its type mark (blanks inside a
  // decimal number count as part of it; blanks behind it do not).
  std::size_t end = 0;
  // The nearest double to the number written, using at most 18 significant
  // digits; for &H and &O forms the signed value of the bit pattern. Never
  // -0, NaN or infinite; 0 whenever failure is set.
  double value = 0;
  NumberFailure failure = NumberFailure::None;
};

// Scans the number at the start of `text`. Blanks (space, tab, line feed,
// carriage return) in front of it are skipped here too. A number without
// digits has the value 0 (end then stops at what was consumed, if anything:
// a sign, a point, an exponent letter or a type mark).
//
// &H (hex) and &O or & with a digit (octal) take no blanks inside. A value
// up to 16 bits is a signed 16-bit pattern (&HFFFF is -1), up to 32 bits a
// signed 32-bit pattern (&HFFFFFFFF is -1, &H10000 is 65536); more is
// Overflow.
//
// TypeMismatch: % on a number with a point or exponent or outside -32768 to
// 32767; & on one with a point or exponent or outside the signed 32-bit
// range. Overflow: a decimal beyond the double range. A type mark that the
// number breaks wins over Overflow.
NumberScan scanNumber(std::string_view text);

// Rounds to the nearest single-precision value, ties to even. Overflow when
// that would be infinite (or for NaN); tiny values may become 0 (never -0).
// `out` is left alone on failure.
NumberFailure roundToSingle(double value, float& out);

// Rounds to the nearest integer, ties to even. Overflow outside -32768 to
// 32767 (or for NaN). `out` is left alone on failure.
NumberFailure roundToInteger16(double value, std::int16_t& out);

}  // namespace vortim
