#include "ops/headers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_host.h"

namespace vortim {
namespace {

// A line by its shape: `fill` repeated `count` times, or a large-letter
// line by its length and leading blanks.
struct LineShape {
  std::size_t length;
  char fill;  // ' ' or '*' for a plain line; 0 for large letters
  std::size_t leadingBlanks = 0;
};

constexpr LineShape kRecordBlock[] = {
    {62, 0, 19}, {62, 0, 18}, {62, 0, 18}, {62, 0, 18}, {62, 0, 18}};

std::vector<LineShape> withRecord(std::vector<LineShape> above, std::vector<LineShape> below) {
  above.insert(above.end(), std::begin(kRecordBlock), std::end(kRecordBlock));
  above.insert(above.end(), below.begin(), below.end());
  return above;
}

TEST(DialogueHeaders, HaveTheListedLines) {
  struct Case {
    const char* name;
    const ScreenHeader& header;
    std::vector<LineShape> shapes;
  };
  const Case cases[] = {
      {"create", kCreateHeader,
       withRecord({{79, '*'},
                   {63, ' '},
                   {14, ' '},
                   {76, 0, 6},
                   {76, 0, 5},
                   {76, 0, 4},
                   {76, 0, 4},
                   {76, 0, 5},
                   {76, ' '}},
                  {{80, ' '}, {80, 0, 0}, {0, ' '}})},
      {"edit", kEditHeader,
       withRecord(
           {{79, '*'}, {67, 0, 15}, {67, 0, 14}, {67, 0, 14}, {67, 0, 14}, {67, 0, 14}, {67, ' '}},
           {{65, ' '}, {79, '*'}, {0, ' '}})},
      {"delete", kDeleteHeader,
       withRecord(
           {{79, '*'}, {74, 0, 7}, {73, 0, 6}, {74, 0, 6}, {74, 0, 6}, {74, 0, 6}, {74, ' '}},
           {{0, ' '}, {79, '*'}, {0, ' '}})},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.header.lines.size(), c.shapes.size()) << c.name;
    for (std::size_t i = 0; i < c.shapes.size(); ++i) {
      std::string_view text = c.header.lines[i];
      const LineShape& shape = c.shapes[i];
      SCOPED_TRACE(std::string(c.name) + " line " + std::to_string(i + 1));
      EXPECT_EQ(text.size(), shape.length);
      if (shape.fill != 0) {
        EXPECT_EQ(text, std::string(shape.length, shape.fill));
      } else if (shape.leadingBlanks > 0) {
        EXPECT_EQ(text.find_first_not_of(' '), shape.leadingBlanks);
      }
    }
  }
  // The closing rule of the create header is 79 asterisks and a blank.
  EXPECT_EQ(kCreateHeader.lines[15], std::string(79, '*') + " ");
  // The letters themselves are checked against their font (header_letters_test).
}

TEST(DialogueHeaders, EachLineTakesOneRow) {
  for (const ScreenHeader* header : {&kCreateHeader, &kEditHeader, &kDeleteHeader}) {
    FakeMachine m;
    drawHeader(m.console, *header);
    int rows = static_cast<int>(header->lines.size());
    for (int r = 1; r <= rows; ++r) {
      std::string expected(header->lines[Screen::index(r)]);
      expected.resize(kScreenColumns, ' ');
      EXPECT_EQ(m.console.screen().rowText(r), expected) << "row " << r;
    }
    EXPECT_EQ(m.console.row(), rows + 1);
    EXPECT_EQ(m.console.column(), 1);
  }
}

}  // namespace
}  // namespace vortim
