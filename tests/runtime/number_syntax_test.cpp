/*
 * Pins down how text becomes a number in two stages that share NumberFailure as their verdict.
 * scanNumber reads a double from the front of a text and tells where it stopped; roundToSingle or
 * roundToInteger16 then narrows that double and leaves its output alone when the value does not
 * fit. Tables of cases drive the scan and the integer rounding, and the last test chains those
 * two.
 */
#include "runtime/number_syntax.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <string>

namespace vortim {
namespace {

// `end` counts the characters that belong to the number, so "12abc" gives 2. A failed scan still
// gives the end of the whole number, but 0 as its value.
struct ScanCase {
  std::string text;
  std::size_t end;
  double value;
  NumberFailure failure;
};

class ScanNumberTest : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanNumberTest, GivesEndValueAndFailure) {
  const ScanCase& c = GetParam();
  NumberScan scan = scanNumber(c.text);
  EXPECT_EQ(scan.end, c.end) << "text \"" << c.text << "\"";
  EXPECT_EQ(scan.value, c.value);
  // -0.0 compares equal to 0, so the check above would let a negative zero through; the sign bit
  // shows it.
  if (c.value == 0) {
    EXPECT_FALSE(std::signbit(scan.value)) << "no -0";
  }
  EXPECT_EQ(scan.failure, c.failure);
}

constexpr auto kOk = NumberFailure::None;
constexpr auto kOverflow = NumberFailure::Overflow;
constexpr auto kMismatch = NumberFailure::TypeMismatch;

// A blank counts only when more of the number follows it: in "5 ! " the mark sits at index 2, so
// the end is 3 and the last blank stays out. "&O78" stops before the 8, which is no octal digit.
INSTANTIATE_TEST_SUITE_P(Ends, ScanNumberTest,
                         testing::Values(
                             // Blanks inside count, blanks behind do not.
                             ScanCase{"1 2  ", 3, 12, kOk}, ScanCase{"1\r\n\t2,", 5, 12, kOk},
                             ScanCase{"12abc", 2, 12, kOk}, ScanCase{"", 0, 0, kOk},
                             ScanCase{"x", 0, 0, kOk}, ScanCase{" -", 2, 0, kOk},
                             ScanCase{"5 ! ", 3, 5, kOk},
                             // Without a digit after it, &H still belongs to the number.
                             ScanCase{"&H", 2, 0, kOk}, ScanCase{"&Hz", 2, 0, kOk},
                             ScanCase{"&O78", 3, 7, kOk}, ScanCase{"&", 1, 0, kOk},
                             ScanCase{"&HFF&", 5, 255, kOk}));

// Hex digits are taken as a signed bit pattern, so "&HFFFFFFFF!" is -1 and "&H80000000&" is
// -2147483648. Too large is a failure but too small is not: "1E-400" becomes 0.
INSTANTIATE_TEST_SUITE_P(
    Values, ScanNumberTest,
    testing::Values(
        // Kept as double here; the single rounding comes later.
        ScanCase{"0.1", 3, 0.1, kOk}, ScanCase{"-1.5D300", 8, -1.5e300, kOk},
        ScanCase{"1E39", 4, 1e39, kOk}, ScanCase{"1E309", 5, 0, kOverflow},
        ScanCase{"1E-400", 6, 0, kOk},
        // Digits past the 18th only scale; a second point ends the number.
        ScanCase{"1234567890123456789012", 22, 1.23456789012345678e21, kOk},
        ScanCase{"0.000123456789012345678999", 26, 1.23456789012345678e-4, kOk},
        ScanCase{"12.34.5", 5, 12.34, kOk},
        // Zero stays zero however large its exponent.
        ScanCase{"0E99999", 7, 0, kOk},
        // Exponent digits saturate instead of overflowing.
        ScanCase{"1E-99999999999999999999999", 26, 0, kOk},
        ScanCase{"1E99999999999999999999999", 25, 0, kOverflow},
        ScanCase{"1E99999999999999999999999%", 26, 0, kMismatch},
        ScanCase{"&HFFFFFFFFFFFFFFFFFFFF", 22, 0, kOverflow},
        ScanCase{"&H7FFFFFFF&", 11, 2147483647.0, kOk}, ScanCase{"&HFFFFFFFF!", 11, -1, kOk},
        ScanCase{"&H80000000&", 11, -2147483648.0, kOk}));

// A value near 1e1000 is past the largest double, about 1.8e308, while 1e-1001 drops to 0 without
// a failure. The end must still take in all the digits.
TEST(ScanNumber, ManyDigitsScaleWithoutLimit) {
  std::string thousandDigits(1000, '9');
  EXPECT_EQ(scanNumber(thousandDigits).failure, NumberFailure::Overflow);
  std::string tinyFraction = "." + std::string(1000, '0') + "1";
  NumberScan scan = scanNumber(tinyFraction);
  EXPECT_EQ(scan.failure, NumberFailure::None);
  EXPECT_EQ(scan.value, 0);
  EXPECT_EQ(scan.end, tinyFraction.size());
}

// A parser that follows the locale, as strtod does, would stop at the point here and give 2 with
// end 1.
TEST(ScanNumber, DoesNotDependOnTheLocaleRadix) {
  const char* comma = nullptr;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      comma = name;
      break;
    }
  }
  if (comma == nullptr) GTEST_SKIP() << "no locale with a decimal comma installed";
  NumberScan scan = scanNumber("2.5");
  // The locale belongs to the whole process, so it goes back before later tests can see it.
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(scan.value, 2.5);
  EXPECT_EQ(scan.end, 3u);
}

TEST(RoundToSingle, RoundsToNearestAndOverflowsOnlyBeyondRange) {
  float out = 7;
  EXPECT_EQ(roundToSingle(0.1, out), NumberFailure::None);
  EXPECT_EQ(out, 0.1f);
  // 1 + 2^-24 lies halfway: ties to even.
  EXPECT_EQ(roundToSingle(1 + 0x1p-24, out), NumberFailure::None);
  EXPECT_EQ(out, 1.0f);
  // Just above the halfway point, so it goes up to the next float, 1 + 2^-23.
  EXPECT_EQ(roundToSingle(1 + 0x1p-24 + 0x1p-52, out), NumberFailure::None);
  EXPECT_EQ(out, 1 + 0x1p-23f);
  // Just below the halfway point above FLT_MAX still gives FLT_MAX.
  EXPECT_EQ(roundToSingle(-0x1.fffffefffffffp127, out), NumberFailure::None);
  EXPECT_EQ(out, -FLT_MAX);
  EXPECT_EQ(roundToSingle(-1e-300, out), NumberFailure::None);
  EXPECT_EQ(out, 0.0f);
  EXPECT_FALSE(std::signbit(out));

  // 0x1.ffffffp127 is exactly halfway between FLT_MAX and 2^128. The tie goes to 2^128, which a
  // float cannot hold, so it already overflows; NaN gets the same verdict.
  out = 7;
  for (double bad : {0x1.ffffffp127, -0x1.ffffffp127, 1e300, HUGE_VAL, std::nan("")}) {
    EXPECT_EQ(roundToSingle(bad, out), NumberFailure::Overflow) << bad;
  }
  EXPECT_EQ(out, 7) << "left alone on failure";
}

struct IntegerCase {
  double value;
  NumberFailure failure;
  std::int16_t result;
};

class RoundToInteger16Test : public testing::TestWithParam<IntegerCase> {};

TEST_P(RoundToInteger16Test, RoundsTiesToEven) {
  const IntegerCase& c = GetParam();
  // No case has 99 as its result, so finding it afterwards proves that a failure wrote nothing.
  std::int16_t out = 99;
  EXPECT_EQ(roundToInteger16(c.value, out), c.failure) << c.value;
  EXPECT_EQ(out, c.failure == NumberFailure::None ? c.result : 99) << c.value;
}

// Ties decide the limits: 32767.5 goes to the even 32768 and overflows, while -32768.5 goes to
// -32768 and fits. 0.49999999999999994 catches rounding done by adding 0.5, since that sum is
// already 1 as a double.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoundToInteger16Test,
    testing::Values(IntegerCase{37.5, kOk, 38}, IntegerCase{38.5, kOk, 38},
                    IntegerCase{-2.5, kOk, -2}, IntegerCase{-3.5, kOk, -4},
                    IntegerCase{0.49999999999999994, kOk, 0}, IntegerCase{-0.7, kOk, -1},
                    IntegerCase{32767.4, kOk, 32767}, IntegerCase{32767.5, kOverflow, 0},
                    IntegerCase{32768, kOverflow, 0}, IntegerCase{-32768.5, kOk, -32768},
                    IntegerCase{-32768.6, kOverflow, 0}, IntegerCase{1e300, kOverflow, 0},
                    IntegerCase{-HUGE_VAL, kOverflow, 0}, IntegerCase{std::nan(""), kOverflow, 0}));

// The hours item of a record goes through both steps.
TEST(RecordInteger, ScanThenRound) {
  struct Case {
    const char* item;
    NumberFailure failure;
    std::int16_t hours;
  };
  for (const Case& c : {Case{"37.5", kOk, 38}, Case{"38.5", kOk, 38}, Case{"", kOk, 0},
                        Case{"12abc", kOk, 12}, Case{"-5", kOk, -5}, Case{"&HFFFF", kOk, -1},
                        Case{"32768", kOverflow, 0}, Case{"&H10000", kOverflow, 0}}) {
    NumberScan scan = scanNumber(c.item);
    // The 16-bit range is the second step's business: "32768" scans well and fails only when
    // rounded, leaving `hours` at 0.
    ASSERT_EQ(scan.failure, NumberFailure::None) << c.item;
    std::int16_t hours = 0;
    EXPECT_EQ(roundToInteger16(scan.value, hours), c.failure) << c.item;
    EXPECT_EQ(hours, c.hours) << c.item;
  }
}

}  // namespace
}  // namespace vortim
