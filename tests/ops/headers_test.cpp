#include "ops/headers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_host.h"

namespace vortim {
namespace {

// A row of a header by what shows of it: a rule of `width` asterisks, a
// blank row, or large letters that begin after `leadingBlanks` blanks and
// end by column `width`.
struct RowShape {
  char fill;  // '*' for a rule, ' ' for a blank row, 0 for large letters
  std::size_t width = 0;
  std::size_t leadingBlanks = 0;
};

constexpr RowShape rule(std::size_t width) { return {'*', width}; }
constexpr RowShape kBlank{' '};
constexpr RowShape letters(std::size_t leadingBlanks, std::size_t width) {
  return {0, width, leadingBlanks};
}

const RowShape kRecordBlock[] = {letters(19, 62), letters(18, 62), letters(18, 62), letters(18, 62),
                                 letters(18, 62)};

std::vector<RowShape> withRecord(std::vector<RowShape> above, std::vector<RowShape> below) {
  above.insert(above.end(), std::begin(kRecordBlock), std::end(kRecordBlock));
  above.insert(above.end(), below.begin(), below.end());
  return above;
}

std::string_view trimmed(std::string_view row) {
  std::size_t end = row.find_last_not_of(' ');
  return row.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

// Each header drawn on a cleared screen: its lines one a row from the top,
// in the listed shapes, and the cursor at the start of the row below.
// The letters themselves are checked against their font
// (header_letters_test).
TEST(DialogueHeaders, ShowTheListedRowsOneALineAndLeaveTheCursorBelow) {
  struct Case {
    const char* name;
    const ScreenHeader& header;
    std::vector<RowShape> rows;
  };
  const Case cases[] = {
      {"create", kCreateHeader,
       withRecord({rule(79), kBlank, kBlank, letters(6, 76), letters(5, 76), letters(4, 76),
                   letters(4, 76), letters(5, 76), kBlank},
                  {kBlank, rule(79), kBlank})},
      {"edit", kEditHeader,
       withRecord({rule(79), letters(15, 67), letters(14, 67), letters(14, 67), letters(14, 67),
                   letters(14, 67), kBlank},
                  {kBlank, rule(79), kBlank})},
      {"delete", kDeleteHeader,
       withRecord({rule(79), letters(7, 74), letters(6, 73), letters(6, 74), letters(6, 74),
                   letters(6, 74), kBlank},
                  {kBlank, rule(79), kBlank})},
  };
  for (const Case& c : cases) {
    FakeMachine m;
    drawHeader(m.console, c.header);
    const int rows = static_cast<int>(c.rows.size());
    ASSERT_EQ(c.header.lines.size(), c.rows.size()) << c.name;
    for (int r = 1; r <= kScreenRows; ++r) {
      SCOPED_TRACE(std::string(c.name) + " row " + std::to_string(r));
      std::string shown = m.console.screen().rowText(r);
      if (r > rows) {
        EXPECT_EQ(trimmed(shown), "");
        continue;
      }
      std::string expected(c.header.lines[Screen::index(r)]);
      expected.resize(kScreenColumns, ' ');
      EXPECT_EQ(shown, expected);
      const RowShape& shape = c.rows[Screen::index(r)];
      if (shape.fill == '*') {
        EXPECT_EQ(trimmed(shown), std::string(shape.width, '*'));
      } else if (shape.fill == ' ') {
        EXPECT_EQ(trimmed(shown), "");
      } else {
        EXPECT_EQ(shown.find_first_not_of(' '), shape.leadingBlanks);
        EXPECT_LE(trimmed(shown).size(), shape.width);
      }
    }
    EXPECT_EQ(m.console.row(), rows + 1) << c.name;
    EXPECT_EQ(m.console.column(), 1) << c.name;
  }
}

}  // namespace
}  // namespace vortim
