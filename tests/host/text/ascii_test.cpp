#include "host/text/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace vortim {
namespace {

// Eight bytes at a time, with the last word overlapping, changes each byte
// as the byte rule does: every byte value at every place of texts of every
// length up to a few words, beside bytes that differ in one bit from a to z.
TEST(Ascii, UpperCasesTextsAsTheByteRuleDoes) {
  std::string alphabet;
  for (int b = 0; b < 256; ++b) alphabet += static_cast<char>(b);
  for (std::size_t length = 0; length <= 33; ++length) {
    for (std::size_t start = 0; start<alphabet.size(); start += length> 0 ? 1 : 256) {
      std::string text;
      for (std::size_t i = 0; i < length; ++i) text += alphabet[(start + 37 * i) % 256];
      std::string expected = text;
      for (char& c : expected) c = upperAscii(c);
      upperCaseAscii(text);
      ASSERT_EQ(text, expected) << length << " bytes from " << start;
    }
  }
  EXPECT_EQ(upperAsciiWord(0x607B7A61E1FAC1DA), 0x607B5A41E1FAC1DA);
}

}  // namespace
}  // namespace vortim
