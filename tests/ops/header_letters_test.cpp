// The large letters of the headers, checked against the FIGlet standard font
// that they are set in (Debian's figlet package), so that a broken glyph
// anywhere shows, whatever the gaps between the words are.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ops/headers.h"

namespace vortim {
namespace {

constexpr const char* kFontPath = "/usr/share/figlet/standard.flf";
// Glyph rows compared: the sixth row of the font holds only descenders,
// which none of the words has; the headers put other lines there.
constexpr std::size_t kRows = 5;

using Glyph = std::vector<std::string>;

// The glyphs of the printable ASCII characters of a FIGlet font file, hard
// blanks turned into blanks and end marks taken off.
std::map<char, Glyph> readFont(const char* path) {
  std::ifstream in(path);
  std::string header;
  if (!std::getline(in, header) || header.rfind("flf2a", 0) != 0) return {};
  char hardBlank = header[5];
  std::size_t height = 0, comments = 0;
  {
    std::istringstream fields(header.substr(6));
    std::size_t baseline, maxLength, oldLayout;
    fields >> height >> baseline >> maxLength >> oldLayout >> comments;
  }
  std::string line;
  for (std::size_t i = 0; i < comments; ++i) std::getline(in, line);
  std::map<char, Glyph> font;
  for (int c = ' '; c <= '~'; ++c) {
    Glyph glyph;
    for (std::size_t row = 0; row < height && std::getline(in, line); ++row) {
      if (!line.empty()) {
        char endMark = line.back();
        while (!line.empty() && line.back() == endMark) line.pop_back();
      }
      for (char& ch : line) {
        if (ch == hardBlank) ch = ' ';
      }
      glyph.push_back(line);
    }
    font[static_cast<char>(c)] = glyph;
  }
  return font;
}

// `word` set at full width: its glyphs side by side.
Glyph render(const std::map<char, Glyph>& font, const std::string& word) {
  Glyph rows(kRows);
  for (char c : word) {
    const Glyph& glyph = font.at(c);
    for (std::size_t r = 0; r < kRows; ++r) rows[r] += glyph[r];
  }
  return rows;
}

// Whether `block` holds `words` set in the font, left to right, with
// nothing but blanks around and between them. Says what is wrong, or "".
std::string lettersIn(const std::map<char, Glyph>& font, std::vector<std::string> block,
                      const std::vector<std::string>& words) {
  std::size_t width = 0;
  for (const std::string& row : block) width = std::max(width, row.size());
  for (std::string& row : block) row.resize(width + 80, ' ');
  auto blankColumns = [&](std::size_t from, std::size_t to) {
    for (const std::string& row : block) {
      if (row.find_first_not_of(' ', from) < to) return false;
    }
    return true;
  };
  std::size_t column = 0;
  for (const std::string& word : words) {
    Glyph rows = render(font, word);
    std::size_t at = column;
    for (; at < width; ++at) {
      bool fits = true;
      for (std::size_t r = 0; r < kRows && fits; ++r) {
        fits = block[r].compare(at, rows[r].size(), rows[r]) == 0;
      }
      if (fits) break;
    }
    if (at >= width) return "\"" + word + "\" is not there as the font sets it";
    if (!blankColumns(column, at)) return "something stands before \"" + word + "\"";
    column = at + rows[0].size();
  }
  if (!blankColumns(column, block[0].size())) return "something stands behind the words";
  return "";
}

std::vector<std::string> rowsOf(const ScreenHeader& header, std::size_t first) {
  std::vector<std::string> rows;
  for (std::size_t i = first; i < first + kRows; ++i) rows.emplace_back(header.lines[i]);
  return rows;
}

TEST(HeaderLetters, AreTheFontsGlyphs) {
  std::map<char, Glyph> font = readFont(kFontPath);
  ASSERT_FALSE(font.empty()) << kFontPath << " is needed (Debian package figlet)";
  struct Case {
    const char* name;
    const ScreenHeader& header;
    std::size_t firstRow;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"title", kTitleHeader, 1, {"Vortim"}},   {"title", kTitleHeader, 7, {"Database"}},
      {"title", kTitleHeader, 13, {"Maker"}},   {"create", kCreateHeader, 3, {"Create", "a", "DB"}},
      {"create", kCreateHeader, 9, {"Record"}}, {"edit", kEditHeader, 1, {"Edit", "a", "DB"}},
      {"edit", kEditHeader, 7, {"Record"}},     {"delete", kDeleteHeader, 1, {"Delete", "a", "DB"}},
      {"delete", kDeleteHeader, 7, {"Record"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lettersIn(font, rowsOf(c.header, c.firstRow), c.words), "")
        << c.name << " header, rows from " << c.firstRow + 1;
  }
}

}  // namespace
}  // namespace vortim
