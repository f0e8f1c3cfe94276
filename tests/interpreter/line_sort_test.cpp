/*
 * Holds sortLines to a table of hand-written orders and to a slow, plain model on seeded random
 * texts, then checks its line limit and, apart from sorting, hiddenBytesAt. In both comparisons
 * sorted() collects the emitted lines as copies, while reference() splits, filters and
 * stable-sorts the same text. The model knows nothing of quotes, so quoted line ends are covered
 * by the table alone.
 */
#include "interpreter/line_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace vortim::interpreter {
namespace {

using namespace std::literals;

std::vector<std::string> sorted(std::string_view text, std::size_t maxLines = 1u << 20) {
  std::vector<std::string> lines;
  EXPECT_TRUE(sortLines(text, maxLines, [&](std::string_view line) { lines.emplace_back(line); }));
  return lines;
}

// The order spelled out the slow way, to hold the fast one against.
std::vector<std::string> reference(std::string_view text) {
  // Without a Ctrl-Z, find gives npos and substr keeps the whole text.
  text = text.substr(0, text.find('\x1a'));
  std::vector<std::string> lines;
  while (!text.empty()) {
    std::size_t lf = text.find('\n');
    std::string line(text.substr(0, lf));
    // A last piece without LF is taken as it is, its CR included: "b\r" at the end stays "b\r".
    if (lf == std::string_view::npos) {
      lines.push_back(line);
      break;
    }
    // One CR at most goes with the LF, so "a\r\r\n" leaves "a\r".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    text.remove_prefix(lf + 1);
  }
  std::erase_if(lines, [](const std::string& line) {
    return line.find_first_not_of(" \r") == std::string::npos;
  });
  // Folding goes to capitals, which puts '_' (95) after 'Z' (90). The unsigned cast keeps 0xe9 at
  // 233; as a signed char it would be negative and sort before the letters.
  auto fold = [](char c) {
    unsigned char b = static_cast<unsigned char>(c);
    return b >= 'a' && b <= 'z' ? b - 32 : b;
  };
  std::stable_sort(lines.begin(), lines.end(), [&](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return fold(x) < fold(y); });
  });
  return lines;
}

TEST(LineSortTest, OrdersFoldedBytesAcrossTheKeyBoundaries) {
  struct Case {
    const char* what;
    std::string_view text;
    std::vector<std::string> expected;
  };
  // "abcdefgh" fills eight bytes, so these cases turn on what comes ninth: in "abcdefghZ" and
  // "ABCDEFGHa" the first eight fold alike and A before Z decides.
  const Case cases[] = {
      {"a NUL byte still counts", "ab\0\nab\n"sv, {"ab", "ab\0"s}},
      {"zeros past a key's end are not the line's end",
       "abcdefgh\0\0\nabcdefgh\nabcdefgh\0\n"sv,
       {"abcdefgh", "abcdefgh\0"s, "abcdefgh\0\0"s}},
      {"a line of exactly one key before a longer one",
       "ABCDEFGHI\nabcdefgh\n",
       {"abcdefgh", "ABCDEFGHI"}},
      {"the difference in the second key", "abcdefghZ\nABCDEFGHa\n", {"ABCDEFGHa", "abcdefghZ"}},
      {"equal folded lines in their order",
       "Smith\nSMITH\nsmith\nsMiTh\n",
       {"Smith", "SMITH", "smith", "sMiTh"}},
      {"bytes above 0x7f by their value, unfolded", "\xe9\n\xc9\n\x7f\n", {"\x7f", "\xc9", "\xe9"}},
      {"'_' between Z and a sorts after the letters", "_x\nab\nZ\n", {"ab", "Z", "_x"}},
      {"a CR only before LF is a line end", "b\ra\r\nb\r", {"b\r", "b\ra"}},
      {"lines of only blanks left out", "b\n\n  \n \r\na\n  ", {"a", "b"}},
      {"nothing behind a Ctrl-Z", "b\na\x1a\nc\n", {"a", "b"}},
      {"an LF inside a quoted item is no line end",
       "\"B\",\"x\r\ny\"\r\n\"A\",\"p\nq\",1\n",
       {"\"A\",\"p\nq\",1", "\"B\",\"x\r\ny\""}},
      {"a quote inside an unquoted item opens nothing", "b\"c\na\n", {"a", "b\"c"}},
      {"an unclosed quote runs to the end", "b\n\"a\nc\n", {"\"a\nc\n", "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(sorted(c.text), c.expected) << c.what;
}

// Long runs of lines that agree on their first keys, with case variants,
// NULs and high bytes, so that every depth and both ways of ordering a
// group are taken.
TEST(LineSortTest, AgreesWithAPlainStableSortOnRandomTexts) {
  // The s suffix keeps the NUL and all behind it; built from a plain literal, the string would end
  // after its first six characters.
  const std::string alphabet = "aAbB_ \0\r\xe9\xc9z"s;
  // Quotes only in pairs: an LF inside an open quote is no line end.
  const std::vector<std::string> stems = {"",         "\"SMITHJ\",\"\"",  "\"smithj\",\"\"",
                                          "abcdefgh", "ABCDEFGHabcdefgh", std::string(40, 'q')};
  for (unsigned seed = 1; seed <= 30; ++seed) {
    std::mt19937 random(seed);
    std::string text;
    // Seeds divisible by 3 give small texts of 20 lines, the others 3000.
    int lines = seed % 3 == 0 ? 20 : 3000;
    for (int i = 0; i < lines; ++i) {
      text += stems[random() % stems.size()];
      int length = static_cast<int>(random() % 24);
      for (int k = 0; k < length; ++k) text += alphabet[random() % alphabet.size()];
      text += random() % 2 ? "\r\n" : "\n";
    }
    if (seed % 2) text += "last line without line end";
    EXPECT_EQ(sorted(text), reference(text)) << "seed " << seed;
  }
}

TEST(LineSortTest, HiddenBytesAreBytesOtherThanCtrlZBehindTheFirstCtrlZ) {
  EXPECT_EQ(hiddenBytesAt("a\r\n"), std::nullopt);
  EXPECT_EQ(hiddenBytesAt("a\r\n\x1a\x1a\x1a"), std::nullopt);
  // The literal is split because b is a hex digit and would be read into the escape. The answer 3
  // is the place of the first Ctrl-Z, not of the b.
  EXPECT_EQ(hiddenBytesAt("a\r\n\x1a\x1a"
                          "b"),
            3u);
  EXPECT_EQ(hiddenBytesAt("\x1a\r\n"), 0u);
}

TEST(LineSortTest, RefusesMoreLinesThanAllowedWithoutEmitting) {
  int emitted = 0;
  auto count = [&](std::string_view) { ++emitted; };
  // The unended "a" counts as a third line, so a limit of 2 refuses; below, a limit equal to the
  // count is accepted.
  EXPECT_FALSE(sortLines("c\nb\na", 2, count));
  EXPECT_EQ(emitted, 0);
  EXPECT_TRUE(sortLines("c\nb\na\n", 3, count));
  EXPECT_EQ(emitted, 3);
}

}  // namespace
}  // namespace vortim::interpreter
