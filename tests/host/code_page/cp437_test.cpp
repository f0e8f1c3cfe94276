/*
 * Checks the conversion between code page 437 bytes and Unicode in both directions, and the
 * encoding of characters as UTF-8. Every byte has a glyph, but the way back is narrower: it gives
 * no byte for the symbols of the control codes, for 0x7F or for characters that the code page
 * lacks. The two directions therefore undo each other only from 0x20 to 0xFF, with 0x7F left out.
 */
#include "host/code_page/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vortim {
namespace {

TEST(Cp437Test, KnownGlyphs) {
  const std::pair<std::uint8_t, char32_t> glyphs[] = {
      {0x00, U' '}, {0x01, U'☺'}, {0x0D, U'♪'}, {0x1B, U'←'},      {0x1F, U'▼'}, {0x20, U' '},
      {0x41, U'A'}, {0x7F, U'⌂'}, {0x80, U'Ç'}, {0x82, U'é'},      {0x9E, U'₧'}, {0xC9, U'╔'},
      {0xDB, U'█'}, {0xE1, U'ß'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
  };
  for (auto [byte, glyph] : glyphs) EXPECT_EQ(cp437ToUnicode(byte), glyph) << int(byte);
}

TEST(Cp437Test, GlyphsAreDistinct) {
  std::set<char32_t> seen;
  // Starts at 0x01 because 0x00 shows as a space, the same glyph as 0x20.
  for (int byte = 0x01; byte <= 0xFF; ++byte) {
    EXPECT_TRUE(seen.insert(cp437ToUnicode(static_cast<std::uint8_t>(byte))).second) << byte;
  }
}

TEST(Cp437Test, UpperHalfAndPrintableAsciiRoundTrip) {
  for (int byte = 0x20; byte <= 0xFF; ++byte) {
    // Its glyph is the house, which lies outside ASCII and has no way back, so both checks below
    // would fail.
    if (byte == 0x7F) continue;
    char32_t glyph = cp437ToUnicode(static_cast<std::uint8_t>(byte));
    EXPECT_EQ(glyph >= 0x80, byte >= 0x80) << byte;
    EXPECT_EQ(unicodeToCp437(glyph), byte) << byte;
  }
}

TEST(Cp437Test, ControlSymbolsAreNotTypedAsControlCodes) {
  // If a symbol such as ☺ came back as 0x01, it could not be told from the control code with that
  // number.
  for (int byte = 0x01; byte < 0x20; ++byte) {
    EXPECT_EQ(unicodeToCp437(cp437ToUnicode(static_cast<std::uint8_t>(byte))), std::nullopt)
        << byte;
    EXPECT_EQ(unicodeToCp437(static_cast<char32_t>(byte)), std::nullopt) << byte;
  }
  EXPECT_EQ(unicodeToCp437(U'⌂'), std::nullopt);
  EXPECT_EQ(unicodeToCp437(0x7F), std::nullopt);
}

TEST(Cp437Test, CharactersOutsideTheCodePage) {
  EXPECT_EQ(unicodeToCp437(U'€'), std::nullopt);
  EXPECT_EQ(unicodeToCp437(U'\u00C0'), std::nullopt);  // À is not in it
  EXPECT_EQ(unicodeToCp437(0x1F600), std::nullopt);
  EXPECT_EQ(unicodeToCp437(U'μ'), 0xE6);  // Greek mu shares the micro sign's cell
}

TEST(Cp437Test, AppendUtf8) {
  // é is U+00E9, binary 00011 101001, which makes 0xC3 and 0xA9. A surrogate such as 0xD800 and
  // anything past 0x10FFFF have no UTF-8 form and come out as U+FFFD, the bytes EF BF BD.
  const std::pair<char32_t, std::string> cases[] = {
      {U'A', "A"},
      {U'é', "\xc3\xa9"},
      {U'█', "\xe2\x96\x88"},
      {0x1F600, "\xf0\x9f\x98\x80"},
      {0x10FFFF, "\xf4\x8f\xbf\xbf"},
      {0xD800, "\xef\xbf\xbd"},
      {0x110000, "\xef\xbf\xbd"},
  };
  for (const auto& [character, bytes] : cases) {
    // The x in front shows that the bytes are added and what was there stays.
    std::string out = "x";
    appendUtf8(character, out);
    EXPECT_EQ(out, "x" + bytes) << static_cast<unsigned>(character);
  }
}

}  // namespace
}  // namespace vortim
