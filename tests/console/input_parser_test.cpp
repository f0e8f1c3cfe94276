#include "console/input_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ios>
#include <optional>
#include <string>

namespace vortim {
namespace {

struct TextCase {
  std::string line;
  std::string text;
  std::optional<char> behind;
};

class TextItemTest : public testing::TestWithParam<TextCase> {};

TEST_P(TextItemTest, ParsesItemAndWhatStandsBehindIt) {
  const TextCase& c = GetParam();
  InputItem item = parseInputItem(c.line, InputKind::Text);
  EXPECT_EQ(item.text, c.text);
  EXPECT_EQ(item.behind, c.behind);
  EXPECT_EQ(item.failure, NumberFailure::None);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TextItemTest,
    testing::Values(
        TextCase{"c", "c", std::nullopt}, TextCase{"", "", std::nullopt},
        TextCase{"   ", "", std::nullopt},
        // Leading blanks never belong to an unquoted item, trailing ones are dropped.
        TextCase{"  Smith  ", "Smith", std::nullopt}, TextCase{" \t\nab c", "ab c", std::nullopt},
        // Only spaces count as trailing blanks.
        TextCase{"ab\t", "ab\t", std::nullopt},
        // A comma ends an unquoted item and makes the line a second item.
        TextCase{"smith, john", "smith", ','}, TextCase{",", "", ','}, TextCase{"a  ,b", "a", ','},
        // An inner double quote is an ordinary character.
        TextCase{"O\"Neil", "O\"Neil", std::nullopt},
        TextCase{"say \"hi\" ", "say \"hi\"", std::nullopt},
        // Quoted: taken whole, nothing trimmed.
        TextCase{"\"smith, john\"", "smith, john", std::nullopt},
        TextCase{"  \" a b \"  ", " a b ", std::nullopt}, TextCase{"\"\"", "", std::nullopt},
        TextCase{"\"abc\"x", "abc", 'x'}, TextCase{"\"abc\"  ,", "abc", ','},
        TextCase{"\"abc\" \"d\"", "abc", '"'},
        // Unclosed: runs to the end of the line, trailing blanks kept.
        TextCase{"\"abc, d  ", "abc, d  ", std::nullopt}, TextCase{"\"", "", std::nullopt},
        // Bytes of the upper half pass through unchanged.
        TextCase{"\x81\xE1\xFF", "\x81\xE1\xFF", std::nullopt}));

struct NumberCase {
  std::string line;
  float number;
  NumberFailure failure;
  std::optional<char> behind;
};

class NumberItemTest : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberItemTest, ParsesItemAndWhatStandsBehindIt) {
  const NumberCase& c = GetParam();
  InputItem item = parseInputItem(c.line, InputKind::Number);
  // Bit-exact: the rounding cases differ in the last place only.
  EXPECT_EQ(item.number, c.number)
      << "line \"" << c.line << "\" gave " << std::hexfloat << item.number;
  EXPECT_EQ(std::signbit(item.number), std::signbit(c.number));
  EXPECT_EQ(item.failure, c.failure);
  EXPECT_EQ(item.behind, c.behind);
  EXPECT_TRUE(item.text.empty());
}

constexpr auto kOk = NumberFailure::None;
constexpr auto kOverflow = NumberFailure::Overflow;
constexpr auto kMismatch = NumberFailure::TypeMismatch;
constexpr auto kEnd = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Decimal, NumberItemTest,
    testing::Values(NumberCase{"40", 40, kOk, kEnd}, NumberCase{" 4 0 ", 40, kOk, kEnd},
                    NumberCase{"1 2", 12, kOk, kEnd}, NumberCase{"- 1 . 5 e 1", -15, kOk, kEnd},
                    NumberCase{"-3.5", -3.5f, kOk, kEnd}, NumberCase{"+7", 7, kOk, kEnd},
                    NumberCase{"1E3", 1000, kOk, kEnd}, NumberCase{"1D3", 1000, kOk, kEnd},
                    NumberCase{"1e+3", 1000, kOk, kEnd}, NumberCase{"25d-1", 2.5f, kOk, kEnd},
                    NumberCase{".5", 0.5f, kOk, kEnd}, NumberCase{"-.5E-2", -0.005f, kOk, kEnd},
                    NumberCase{"5.", 5, kOk, kEnd}, NumberCase{"007", 7, kOk, kEnd},
                    // An exponent letter without digits is exponent 0.
                    NumberCase{"3E", 3, kOk, kEnd}, NumberCase{"3E-", 3, kOk, kEnd}));

INSTANTIATE_TEST_SUITE_P(
    NoDigitsIsZero, NumberItemTest,
    testing::Values(NumberCase{"", 0, kOk, kEnd}, NumberCase{"  \t ", 0, kOk, kEnd},
                    NumberCase{"-", 0, kOk, kEnd}, NumberCase{"+", 0, kOk, kEnd},
                    NumberCase{".", 0, kOk, kEnd}, NumberCase{"-0", 0, kOk, kEnd},
                    NumberCase{"-0.0E5", 0, kOk, kEnd}));

INSTANTIATE_TEST_SUITE_P(
    Rejected, NumberItemTest,
    testing::Values(NumberCase{"40x", 40, kOk, 'x'}, NumberCase{"40 x", 40, kOk, 'x'},
                    NumberCase{"4,0", 4, kOk, ','}, NumberCase{"abc", 0, kOk, 'a'},
                    NumberCase{"1.2.3", 1.2f, kOk, '.'}, NumberCase{"40!!", 40, kOk, '!'},
                    NumberCase{"1E2E3", 100, kOk, 'E'}, NumberCase{"&H1G", 1, kOk, 'G'},
                    NumberCase{"&H 10", 0, kOk, '1'}, NumberCase{"&8", 0, kOk, '8'},
                    NumberCase{"&HFF %", 255, kOk, '%'}));

INSTANTIATE_TEST_SUITE_P(
    TypeMarks, NumberItemTest,
    testing::Values(
        NumberCase{"40!", 40, kOk, kEnd}, NumberCase{"2.5#", 2.5f, kOk, kEnd},
        NumberCase{"40 %", 40, kOk, kEnd}, NumberCase{"32767%", 32767, kOk, kEnd},
        NumberCase{"-32768%", -32768, kOk, kEnd}, NumberCase{"32768%", 0, kMismatch, kEnd},
        NumberCase{"1.5%", 0, kMismatch, kEnd}, NumberCase{"1.0%", 0, kMismatch, kEnd},
        NumberCase{"1E2%", 0, kMismatch, kEnd}, NumberCase{"2147483647&", 2147483647.0f, kOk, kEnd},
        NumberCase{"2147483648&", 0, kMismatch, kEnd}, NumberCase{"1.5&", 0, kMismatch, kEnd},
        // A broken type mark is reported even when something follows.
        NumberCase{"1.5%x", 0, kMismatch, 'x'}));

INSTANTIATE_TEST_SUITE_P(
    HexAndOctal, NumberItemTest,
    testing::Values(NumberCase{"&H10", 16, kOk, kEnd}, NumberCase{"&hff", 255, kOk, kEnd},
                    NumberCase{"  &H10  ", 16, kOk, kEnd}, NumberCase{"&HFFFF", -1, kOk, kEnd},
                    NumberCase{"&H8000", -32768, kOk, kEnd}, NumberCase{"&O17", 15, kOk, kEnd},
                    NumberCase{"&17", 15, kOk, kEnd}, NumberCase{"&HFFFF%", -1, kOk, kEnd},
                    NumberCase{"&H10000", 65536, kOk, kEnd},
                    NumberCase{"&HFFFFFFFF", -1, kOk, kEnd},
                    NumberCase{"&H10000%", 0, kMismatch, kEnd},
                    NumberCase{"&H100000000", 0, kOverflow, kEnd}));

INSTANTIATE_TEST_SUITE_P(
    Conversion, NumberItemTest,
    testing::Values(NumberCase{"1E39", 0, kOverflow, kEnd}, NumberCase{"-1E39", 0, kOverflow, kEnd},
                    NumberCase{"1E400", 0, kOverflow, kEnd}, NumberCase{"1E39x", 0, kOverflow, 'x'},
                    // Largest single, and a value above it that still rounds down to it.
                    NumberCase{"3.4028234E38", 3.4028234e38f, kOk, kEnd},
                    NumberCase{"3.40282356E38", 3.4028234e38f, kOk, kEnd},
                    NumberCase{"3.4028236E38", 0, kOverflow, kEnd},
                    // Too small for single precision: rounded silently, no -0.
                    NumberCase{"1E-50", 0, kOk, kEnd}, NumberCase{"-1E-50", 0, kOk, kEnd},
                    NumberCase{"1E-400", 0, kOk, kEnd}, NumberCase{"1.4E-45", 1.4e-45f, kOk, kEnd},
                    // Only 18 significant digits count: the 19th (or the 20th) would push
                    // the value over the double midpoint above 1 + 2^-24 and so round up
                    // to 1.0000001f.
                    NumberCase{"1.000000059604644887", 1.0f, kOk, kEnd},
                    NumberCase{"1.0000000596046448865", 1.0f, kOk, kEnd},
                    // Rounded to double first (1 + 2^-24, a single tie), then to single
                    // (ties to even), although the value itself lies nearer 1.0000001f.
                    NumberCase{"1.0000000596046448", 1.0f, kOk, kEnd},
                    NumberCase{"1.0000000596046447753906251", 1.0f, kOk, kEnd},
                    NumberCase{"1.00000006", 1.00000012f, kOk, kEnd}));

}  // namespace
}  // namespace vortim
