/*
 * Checks the bytes renderScreen sends to turn one screen into the next, and the sequences for
 * starting, restoring and the notice of a small window. Some tests compare exact bytes, which pins
 * down the short forms chosen; others feed the bytes to Emulator, a small terminal model, and
 * compare its cells with a separate glyph chart. A null first screen asks for a full draw.
 * Otherwise the output builds on a terminal that shows the first screen with the cursor at its
 * mark, so frames have to be fed in order.
 */
#include "host/screen/terminal_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "host/code_page/cp437.h"

namespace vortim {
namespace {

using namespace std::literals;

// The long form, with row before column and both counted from 1. Where a shorter form reaches the
// same place, such as "\x1b[H" for the top left corner, the expected text spells it out instead.
std::string move(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// A blank screen with the cursor shown as `mark` at `row`, `column`.
Screen markedAt(CursorMark mark, int row, int column) {
  Screen screen;
  screen.mark = mark;
  screen.markRow = row;
  screen.markColumn = column;
  return screen;
}

std::string utf8(char32_t character) {
  std::string out;
  appendUtf8(character, out);
  return out;
}

// Every byte below 0x20 or at 0x7F must be one of ours: ESC starting a
// sequence, or CR and LF moving the cursor.
void expectNoStrayControls(const std::string& out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(out[i]);
    if (byte == 0x1b) {
      ASSERT_LT(i + 1, out.size());
      EXPECT_TRUE(out[i + 1] == '[' || out[i + 1] == '>') << "at " << i;
      continue;
    }
    if (byte == '\r' || byte == '\n') continue;
    EXPECT_FALSE(byte < 0x20 || byte == 0x7f) << "control byte " << int(byte) << " at " << i;
  }
}

// What a cell shows, from the code page 437 chart written out here rather
// than from the program's own table: a blank for 0x00, the chart's glyph for
// 0x01 to 0xFF, and in a locale without UTF-8 printable ASCII alone, '?' for
// the rest.
std::string glyphOf(std::uint8_t byte, GlyphMode glyphs) {
  // Built once, on the first call. The blank put in front stands for 0x00, so a glyph's index is
  // its byte.
  static const std::vector<std::string> kChart = [] {
    std::string_view chart = reinterpret_cast<const char*>(
        u8"☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
        u8" !\"#$%&'()*+,-./0123456789:;<=>?"
        u8"@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
        u8"`abcdefghijklmnopqrstuvwxyz{|}~⌂"
        u8"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
        u8"áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
        u8"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
        u8"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0");
    std::vector<std::string> cells{" "};
    for (std::size_t i = 0; i < chart.size();) {
      // Bytes of the form 10xxxxxx continue a UTF-8 character. The smiley at 0x01 is E2 98 BA: the
      // loop takes in the two that follow the first, and the length becomes 3.
      std::size_t length = 1;
      while (i + length < chart.size() && (chart[i + length] & 0xC0) == 0x80) ++length;
      cells.emplace_back(chart.substr(i, length));
      i += length;
    }
    return cells;
  }();
  if (byte == 0x00 || (byte >= 0x20 && byte < 0x7f)) return kChart.at(byte);
  return glyphs == GlyphMode::Ascii ? "?" : kChart.at(byte);
}

// A terminal as far as renderScreen drives it: 25 rows of 80 cells,
// autowrap off, every sequence it does not know a failure. Terminals differ
// after a cell in the last column: the cursor stays on it (xterm), or goes
// past it into a wider window or pyte's column 81, where nothing may be
// written.
class Emulator {
 public:
  explicit Emulator(bool staysOnLastColumn) : staysOnLastColumn_(staysOnLastColumn) { clear(); }

  // Plain text goes to put one character at a time, and an ESC hands over to sequence, which gives
  // back the index to go on from. A line feed keeps the column, as on a terminal in raw mode, so
  // reaching the start of the next row takes CR as well.
  void feed(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      unsigned char byte = static_cast<unsigned char>(bytes[i]);
      if (byte == 0x1b) {
        i = sequence(bytes, i + 1);
      } else if (byte == '\r') {
        column = 1;
        ++i;
      } else if (byte == '\n') {
        EXPECT_LT(row, kScreenRows) << "a line feed on the last row scrolls";
        row = std::min(row + 1, kScreenRows);
        ++i;
      } else {
        ASSERT_GE(byte, 0x20) << "control byte " << int(byte);
        // The first byte of a UTF-8 character tells its length: one byte below 0x80, four from
        // 0xF0, three from 0xE0, and two for the rest.
        std::size_t length = byte < 0x80 ? 1 : byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : 2;
        put(bytes.substr(i, length));
        i += length;
      }
    }
  }

  // Stops at the first wrong cell, so that a spoiled screen gives one message and not up to 2000.
  bool shows(const Screen& screen, GlyphMode glyphs) const {
    for (int r = 1; r <= kScreenRows; ++r) {
      for (int c = 1; c <= kScreenColumns; ++c) {
        if (cell(r, c) != glyphOf(screen.at(r, c), glyphs)) {
          ADD_FAILURE() << "row " << r << " column " << c << ": '" << cell(r, c) << "' instead of '"
                        << glyphOf(screen.at(r, c), glyphs) << "'";
          return false;
        }
      }
    }
    return true;
  }

  int row = 1;
  int column = 1;
  bool cursorShown = true;
  // Counts characters put and not cells erased, so the difference across a feed tells how many
  // cells were drawn again.
  int cellsWritten = 0;

 private:
  void clear() {
    for (auto& r : cells_) r.assign(kScreenColumns, " ");
  }

  // Column 81 stands for a cursor that went past the last cell. It arises only with
  // staysOnLastColumn_ off, and a CR or a move to a given column leaves it again.
  void put(const std::string& glyph) {
    if (column == kScreenColumns + 1) {
      ADD_FAILURE() << "a cell written past column 80";
      return;
    }
    cell(row, column) = glyph;
    ++cellsWritten;
    if (column < kScreenColumns) {
      ++column;
    } else if (!staysOnLastColumn_) {
      column = kScreenColumns + 1;
    }
  }

  // Takes the index just behind the ESC and returns the one just behind the whole sequence. What
  // it does not know is reported as a failure, so a new sequence in the renderer has to be added
  // here too.
  std::size_t sequence(const std::string& bytes, std::size_t i) {
    if (i < bytes.size() && bytes[i] == '>') return i + 1;
    EXPECT_TRUE(i < bytes.size() && bytes[i] == '[') << "ESC without [";
    std::string params;
    // The blank is let through because the cursor shape sequences have one before their last
    // letter, as in "\x1b[4 q".
    for (++i; i < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[i])) ||
                                   bytes[i] == ';' || bytes[i] == '?' || bytes[i] == ' ');
         ++i) {
      params += bytes[i];
    }
    if (i == bytes.size()) {
      ADD_FAILURE() << "sequence cut short";
      return i;
    }
    char final = bytes[i];
    bool privateMode = !params.empty() && params[0] == '?';
    if (privateMode) params.erase(0, 1);
    // Each ';' opens a new number: "2;19" becomes 2 and 19, and no digits at all leave a single 0.
    std::vector<int> numbers{0};
    for (char c : params) {
      if (c == ';') {
        numbers.push_back(0);
      } else if (c != ' ') {
        numbers.back() = numbers.back() * 10 + (c - '0');
      }
    }
    // A missing number or a 0 counts as 1 in moves, so "\x1b[H" goes to row 1, column 1. The
    // erasing cases read numbers[0] instead, since 0 has a meaning of its own there.
    int n = std::max(numbers[0], 1);
    // Records a failure for a place off the screen, then clamps it so that later cells are still
    // looked up inside the array.
    auto within = [](int value, int limit) {
      EXPECT_TRUE(value >= 1 && value <= limit) << value;
      return std::clamp(value, 1, limit);
    };
    // After a cell in column 80 one terminal stands on 80 and another on 81, so the same relative
    // move would end in different columns. Output that works on both uses CR or a move to a given
    // column there.
    auto relative = [&] {
      EXPECT_LE(column, kScreenColumns) << "a relative move from past the last column";
    };
    if (privateMode) {
      // Mode 25 is the cursor's visibility. Other private sequences, among them the Linux
      // console's cursor shapes, change neither cells nor position and are passed over.
      if (numbers[0] == 25 && final == 'l') cursorShown = false;
      if (numbers[0] == 25 && final == 'h') cursorShown = true;
      return i + 1;
    }
    switch (final) {
      case 'H':
        row = within(n, kScreenRows);
        column = within(numbers.size() > 1 ? std::max(numbers[1], 1) : 1, kScreenColumns);
        break;
      case 'G':
        column = within(n, kScreenColumns);
        break;
      case 'd':
        row = within(n, kScreenRows);
        break;
      case 'A':
        row = within(row - n, kScreenRows);
        break;
      case 'B':
        row = within(row + n, kScreenRows);
        break;
      case 'C':
        relative();
        column = within(column + n, kScreenColumns);
        break;
      case 'D':
        relative();
        column = within(column - n, kScreenColumns);
        break;
      case 'J':
        if (numbers[0] == 2) {
          clear();
        } else {
          EXPECT_EQ(numbers[0], 0);
          // From column 81 this erases nothing in the row, while from column 80 it takes the cell
          // just written. A renderer that erased right after filling a row would thus fail on one
          // of the two kinds of terminal.
          for (int c = column; c <= kScreenColumns; ++c) cell(row, c) = " ";
          for (int r = row + 1; r <= kScreenRows; ++r) cells_[r - 1].assign(kScreenColumns, " ");
        }
        break;
      case 'K':
        EXPECT_EQ(numbers[0], 0);
        for (int c = column; c <= kScreenColumns; ++c) cell(row, c) = " ";
        break;
      case 'm':
      // Attributes and cursor shapes are accepted but not modelled; the tests on shapes compare
      // bytes instead.
      case 'q':
        break;
      default:
        ADD_FAILURE() << "unknown sequence ending in " << final;
    }
    return i + 1;
  }

  bool staysOnLastColumn_;
  std::vector<std::string> cells_[kScreenRows];
  std::string& cell(int r, int c) { return cells_[r - 1][Screen::index(c)]; }
  const std::string& cell(int r, int c) const { return cells_[r - 1][Screen::index(c)]; }
};

// The terminal after showing `screen` drawn from nothing.
Emulator showing(const Screen& screen, GlyphMode glyphs, bool staysOnLastColumn = true) {
  Emulator terminal(staysOnLastColumn);
  terminal.feed(renderScreen(nullptr, screen, glyphs, CursorShapes::Decscusr));
  return terminal;
}

// Does not wrap or cut: the caller sees to it that the text fits in the row.
void writeRow(Screen& screen, int row, int column, std::string_view text) {
  for (char c : text) screen.at(row, column++) = static_cast<std::uint8_t>(c);
}

TEST(TerminalOutputTest, UnchangedScreenSendsNothing) {
  Screen screen;
  screen.at(3, 7) = 'x';
  EXPECT_EQ(renderScreen(&screen, screen, GlyphMode::Utf8, CursorShapes::Decscusr), "");
  screen.mark = CursorMark::Underline;
  EXPECT_EQ(renderScreen(&screen, screen, GlyphMode::Utf8, CursorShapes::Decscusr), "");
}

TEST(TerminalOutputTest, DiffSendsOnlyChangedCells) {
  Screen before;
  before.at(1, 1) = 'a';
  before.at(5, 10) = 'b';
  Screen after = before;
  after.at(5, 10) = 'c';   // changed
  after.at(5, 11) = 'd';   // right behind it: no move needed
  after.at(24, 80) = 'e';  // bottom-right cell
  after.at(25, 1) = 'f';   // behind column 80 the column is not known: CR
  std::string out = renderScreen(&before, after, GlyphMode::Utf8, CursorShapes::None);
  // The mark is hidden in both screens, so nothing hides or shows the cursor. The closing "\x1b[H"
  // takes it back to the mark's place at row 1, column 1.
  EXPECT_EQ(out, move(5, 10) + "cd" + move(24, 80) + "e\r\nf\x1b[H");
  Emulator terminal = showing(before, GlyphMode::Utf8);
  int drawn = terminal.cellsWritten;
  terminal.feed(out);
  EXPECT_TRUE(terminal.shows(after, GlyphMode::Utf8));
  EXPECT_EQ(terminal.cellsWritten - drawn, 4);
}

TEST(TerminalOutputTest, DiffMovesAgainAfterAGap) {
  struct Case {
    const char* what;
    int gapColumn;
    std::string expected;
  };
  // From the mark at row 1, column 1: CR LF is the shortest way down.
  const Case cases[] = {
      {"a short gap is bridged with what it shows", 3, "\r\na b\x1b[H"},
      {"a long one is skipped", 30, "\r\na\x1b[30Gb\x1b[H"},
  };
  for (const Case& c : cases) {
    Screen before;
    Screen after = before;
    after.at(2, 1) = 'a';
    after.at(2, c.gapColumn) = 'b';
    EXPECT_EQ(renderScreen(&before, after, GlyphMode::Ascii, CursorShapes::None), c.expected)
        << c.what;
  }
}

TEST(TerminalOutputTest, FewestBytesForRowsOfLargeLetters) {
  Screen screen = markedAt(CursorMark::Underline, 4, 1);
  writeRow(screen, 1, 1, "*****");
  writeRow(screen, 2, 19, "__   __");
  writeRow(screen, 3, 18, "\\ \\ / /");
  // The three blanks inside "__   __" are written out, as even a short relative move costs four
  // bytes. From the end of row 3, CR LF reaches the mark at row 4, column 1 in two bytes, where
  // "\x1b[4H" would take four.
  EXPECT_EQ(renderScreen(nullptr, screen, GlyphMode::Utf8, CursorShapes::None),
            "\x1b[?25l\x1b[0m\x1b[H\x1b[2J*****\x1b[2;19H__   __\x1b[3;18H\\ \\ / /\r\n"
            "\x1b[?25h");
}

TEST(TerminalOutputTest, ErasesWhereThatIsShorterThanBlanks) {
  struct Case {
    const char* what;
    int rowsBefore;
    int rowsAfter;
    int lengthAfter;
    std::string erase;
  };
  // In the second case 18 rows of 70 cells turn blank, 1260 cells in all, and one three-byte erase
  // covers them. The limit of 16 bytes below leaves room for the erase and a few cursor moves, but
  // not for writing blanks.
  const Case cases[] = {
      {"the tail of a row", 1, 1, 5, "\x1b[K"},
      {"the rows below the last one filled", 20, 2, 70, "\x1b[J"},
      {"the whole screen", 20, 0, 0, "\x1b[2J"},
  };
  for (const Case& c : cases) {
    Screen before;
    for (int row = 1; row <= c.rowsBefore; ++row) writeRow(before, row, 1, std::string(70, 'x'));
    Screen after;
    for (int row = 1; row <= c.rowsAfter; ++row) {
      writeRow(after, row, 1, std::string(static_cast<std::size_t>(c.lengthAfter), 'x'));
    }
    std::string out = renderScreen(&before, after, GlyphMode::Utf8, CursorShapes::None);
    EXPECT_NE(out.find(c.erase), std::string::npos) << c.what << ": " << out;
    EXPECT_LT(out.size(), 16u) << c.what << ": " << out;
    Emulator terminal = showing(before, GlyphMode::Utf8);
    terminal.feed(out);
    EXPECT_TRUE(terminal.shows(after, GlyphMode::Utf8)) << c.what;
  }
}

TEST(TerminalOutputTest, FullRedrawClearsAndDrawsEveryNonBlankCell) {
  Screen screen;
  screen.at(1, 1) = 'H';
  screen.at(1, 2) = 'i';
  screen.at(12, 40) = '*';
  screen.at(25, 80) = 'z';
  std::string out = renderScreen(nullptr, screen, GlyphMode::Utf8, CursorShapes::None);
  // Clearing with "\x1b[2J" does not move the cursor. The "\x1b[H" before it puts the cursor in a
  // known place, so "Hi" can follow without a move.
  EXPECT_EQ(out, "\x1b[?25l\x1b[0m\x1b[H\x1b[2J" + std::string("Hi") + move(12, 40) + "*" +
                     move(25, 80) + "z\x1b[H");
}

// After the clear the cursor already stands at the hidden mark in row 1, column 1, so no move
// follows.
TEST(TerminalOutputTest, FullRedrawOfBlankScreenOnlyClears) {
  Screen screen;
  EXPECT_EQ(renderScreen(nullptr, screen, GlyphMode::Utf8, CursorShapes::None),
            "\x1b[?25l\x1b[0m\x1b[H\x1b[2J");
}

TEST(TerminalOutputTest, AScreenMostlyChangedIsClearedAndDrawnAnew) {
  Screen before;
  Screen after;
  for (int row = 1; row <= 24; ++row) {
    // In each row 40 cells lose their 'x' and one gains a 'y', which makes 984 changed cells.
    // Clearing first leaves just the 24 letters to draw.
    for (int column = 1; column <= 80; column += 2) before.at(row, column) = 'x';
    after.at(row, 2) = 'y';
  }
  std::string out = renderScreen(&before, after, GlyphMode::Utf8, CursorShapes::None);
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos) << out;
  Emulator terminal = showing(before, GlyphMode::Utf8);
  terminal.feed(out);
  EXPECT_TRUE(terminal.shows(after, GlyphMode::Utf8));
}

TEST(TerminalOutputTest, NoCellByteReachesTheTerminalAsAControl) {
  Screen screen;
  for (int byte = 0; byte < 256; ++byte) {
    // Lays out all 256 byte values in order, 80 to a row: byte 80 starts row 2 and byte 255 falls
    // on row 4, column 16.
    screen.at(1 + byte / 80, 1 + byte % 80) = static_cast<std::uint8_t>(byte);
  }
  for (GlyphMode glyphs : {GlyphMode::Utf8, GlyphMode::Ascii}) {
    SCOPED_TRACE(glyphs == GlyphMode::Utf8 ? "utf8" : "ascii");
    std::string full = renderScreen(nullptr, screen, glyphs, CursorShapes::Decscusr);
    expectNoStrayControls(full);
    EXPECT_EQ(full.find('\a'), std::string::npos);
    EXPECT_EQ(full.find("\x1b\x1b"), std::string::npos);
    Screen blank;
    // Changed cells have to be turned into glyphs as in a full draw, so the difference from a
    // blank screen is checked as well.
    std::string diff = renderScreen(&blank, screen, glyphs, CursorShapes::Decscusr);
    expectNoStrayControls(diff);
    Emulator terminal = showing(blank, glyphs);
    terminal.feed(diff);
    EXPECT_TRUE(terminal.shows(screen, glyphs));
  }
}

TEST(TerminalOutputTest, EscAndBelInCellsShowAsGlyphs) {
  Screen before;
  // Gives the 0x00 something to replace. Over a blank it would look the same, and there would be
  // no change to see in the third cell.
  before.at(1, 3) = 'x';
  Screen after;
  after.at(1, 1) = 0x1b;
  after.at(1, 2) = 0x07;
  after.at(1, 3) = 0x00;  // shows as a blank
  EXPECT_EQ(renderScreen(&before, after, GlyphMode::Utf8, CursorShapes::None),
            utf8(cp437ToUnicode(0x1b)) + utf8(cp437ToUnicode(0x07)) + " \r");
  EXPECT_EQ(renderScreen(&before, after, GlyphMode::Ascii, CursorShapes::None), "?? \r");
}

TEST(TerminalOutputTest, GlyphModes) {
  struct Case {
    std::uint8_t byte;
    std::string utf8;
    std::string ascii;
  };
  // '~' and 0x7f stand on either side of the end of printable ASCII, where the two modes begin to
  // differ. A glyph of two or three bytes still fills one cell.
  const Case cases[] = {
      {'A', "A", "A"},       {'~', "~", "~"}, {0x01, "\u263a", "?"},  // smiley
      {0x7f, "\u2302", "?"},                                          // house
      {0x82, "\u00e9", "?"},                                          // e acute
      {0xc4, "\u2500", "?"},                                          // box drawing, horizontal
      {0xdb, "\u2588", "?"},                                          // full block
      {0xff, "\u00a0", "?"},                                          // no-break space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.byte));
    Screen before;
    Screen after;
    after.at(4, 4) = c.byte;
    EXPECT_EQ(renderScreen(&before, after, GlyphMode::Utf8, CursorShapes::None),
              move(4, 4) + c.utf8 + "\x1b[H");
    EXPECT_EQ(renderScreen(&before, after, GlyphMode::Ascii, CursorShapes::None),
              move(4, 4) + c.ascii + "\x1b[H");
  }
}

TEST(TerminalOutputTest, CursorMarkShapes) {
  struct Case {
    CursorShapes shapes;
    CursorMark mark;
    std::string shape;
  };
  const Case cases[] = {
      {CursorShapes::Decscusr, CursorMark::Underline, "\x1b[4 q"},
      {CursorShapes::Decscusr, CursorMark::Block, "\x1b[2 q"},
      {CursorShapes::LinuxConsole, CursorMark::Underline, "\x1b[?2c"},
      {CursorShapes::LinuxConsole, CursorMark::Block, "\x1b[?8c"},
      {CursorShapes::None, CursorMark::Underline, ""},
      {CursorShapes::None, CursorMark::Block, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    Screen hidden;
    Screen shown = markedAt(c.mark, 7, 12);
    // The shape goes out before the cursor is shown, so the cursor does not appear for a moment in
    // its old shape. Hiding it sends no shape at all.
    EXPECT_EQ(renderScreen(&hidden, shown, GlyphMode::Utf8, c.shapes),
              move(7, 12) + c.shape + "\x1b[?25h");
    // Hidden first, then back to the hidden mark's place.
    EXPECT_EQ(renderScreen(&shown, hidden, GlyphMode::Utf8, c.shapes), "\x1b[?25l\x1b[H");
    std::string full = renderScreen(nullptr, shown, GlyphMode::Utf8, c.shapes);
    EXPECT_TRUE(full.ends_with(move(7, 12) + c.shape + "\x1b[?25h")) << full;
  }
}

// With no cell to draw and the mark in the same place, the cursor need not be hidden for the
// change.
TEST(TerminalOutputTest, ShapeChangeWhileShownSendsOnlyTheShape) {
  Screen underline = markedAt(CursorMark::Underline, 3, 5);
  Screen block = markedAt(CursorMark::Block, 3, 5);
  EXPECT_EQ(renderScreen(&underline, block, GlyphMode::Utf8, CursorShapes::Decscusr), "\x1b[2 q");
  EXPECT_EQ(renderScreen(&block, underline, GlyphMode::Utf8, CursorShapes::LinuxConsole),
            "\x1b[?2c");
}

TEST(TerminalOutputTest, VisibleCursorIsHiddenWhileCellsAreDrawnAndPutBack) {
  Screen before = markedAt(CursorMark::Underline, 10, 1);
  Screen elsewhere = before;
  elsewhere.at(3, 5) = 'q';
  EXPECT_EQ(renderScreen(&before, elsewhere, GlyphMode::Utf8, CursorShapes::Decscusr),
            "\x1b[?25l" + move(3, 5) + "q\x1b[10H\x1b[?25h");

  // Typed at the cursor, the text goes alone: the cursor moves with it.
  Screen typed = before;
  typed.at(10, 1) = 's';
  typed.markColumn = 2;
  // Writing 's' in column 1 already takes the cursor to column 2, where the new mark is. One byte
  // does it, with no hiding and no move.
  EXPECT_EQ(renderScreen(&before, typed, GlyphMode::Utf8, CursorShapes::Decscusr), "s");

  Screen moved = before;
  moved.markColumn = 9;
  EXPECT_EQ(renderScreen(&before, moved, GlyphMode::Utf8, CursorShapes::Decscusr), "\x1b[9G");
}

TEST(TerminalOutputTest, HiddenCursorStaysHiddenDuringOutput) {
  Screen before;
  Screen after;
  after.at(2, 2) = 'q';
  // CR LF and a rewritten blank reach row 2, column 2 in three bytes, where the full move would
  // take six.
  EXPECT_EQ(renderScreen(&before, after, GlyphMode::Utf8, CursorShapes::Decscusr), "\r\n q\x1b[H");
}

// Frames as the program makes them (text here and there, rows scrolled,
// rows and screens cleared, the cursor mark moving and changing), each
// drawn on the one before: the terminal shows every frame, with its cursor
// where the mark is, whichever way the terminal takes column 80, and no
// frame costs more than drawing it from nothing.
TEST(TerminalOutputTest, EveryFrameShowsOnTheTerminalWithinTheBytesOfAFullDraw) {
  for (GlyphMode glyphs : {GlyphMode::Utf8, GlyphMode::Ascii}) {
    for (bool staysOnLastColumn : {true, false}) {
      SCOPED_TRACE(std::string(glyphs == GlyphMode::Utf8 ? "utf8" : "ascii") +
                   (staysOnLastColumn ? ", stays on column 80" : ", goes past column 80"));
      // The seed is fixed and the standard lays down this generator's numbers, so a failing step
      // comes up again on the next run. The plain remainder avoids the library's distributions,
      // whose results may differ from one library to another.
      std::mt19937 random(7);
      auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
      Screen frame;
      Emulator terminal(staysOnLastColumn);
      // Brings the terminal to the blank first frame, which the first difference in the loop
      // builds on.
      terminal.feed(renderScreen(nullptr, frame, glyphs, CursorShapes::Decscusr));
      for (int step = 0; step < 400; ++step) {
        Screen next = frame;
        switch (below(6)) {
          case 0:
            next.clear();
            break;
          case 1:
            // Moves rows 2 to 24 up by one and blanks row 24. Row 25 stays as it is, so a renderer
            // that scrolled the whole terminal would spoil it.
            for (std::size_t r = 1; r < 24; ++r) next.cells[r - 1] = next.cells[r];
            next.cells[23].fill(' ');
            break;
          case 2:
            next.cells[static_cast<std::size_t>(below(25))].fill(' ');
            break;
          // Takes in 3, 4 and 5, so about half the steps write text: 1 to 12 runs of up to 30
          // characters, cut at column 80.
          default:
            for (int k = below(12); k >= 0; --k) {
              int row = 1 + below(25);
              int column = 1 + below(80);
              for (int n = below(30); n >= 0 && column <= 80; --n, ++column) {
                // The s suffix keeps the leading NUL, which would end a plain literal. That byte
                // looks like a blank without being one, so the frames hold cells that differ in
                // value but not on the terminal.
                static const std::string bytes = std::string("abc XYZ  ") + "\x00\x01\x1b\xb3\xdb"s;
                next.at(row, column) = static_cast<std::uint8_t>(
                    bytes[static_cast<std::size_t>(below(static_cast<int>(bytes.size())))]);
              }
            }
        }
        next.mark = static_cast<CursorMark>(below(3));
        next.markRow = 1 + below(25);
        next.markColumn = 1 + below(80);
        std::string out = renderScreen(&frame, next, glyphs, CursorShapes::Decscusr);
        terminal.feed(out);
        // A wrong frame or cursor ends the test at once, as later frames build on it and would
        // fail in turn. The size check below spoils nothing and lets the run go on.
        ASSERT_TRUE(terminal.shows(next, glyphs)) << "step " << step;
        ASSERT_EQ(terminal.row, next.markRow) << "step " << step;
        ASSERT_EQ(terminal.column, next.markColumn) << "step " << step;
        ASSERT_EQ(terminal.cursorShown, next.mark != CursorMark::Hidden) << "step " << step;
        EXPECT_LE(out.size(), renderScreen(nullptr, next, glyphs, CursorShapes::Decscusr).size())
            << "step " << step;
        frame = next;
      }
    }
  }
}

TEST(TerminalOutputTest, RestoreSequence) {
  EXPECT_EQ(restoreSequence(CursorShapes::Decscusr, true, 24, 1),
            "\x1b[0m\x1b[?7h\x1b[0 q\x1b[?25h" + move(24, 1));
  EXPECT_EQ(restoreSequence(CursorShapes::LinuxConsole, true, 5, 17),
            "\x1b[0m\x1b[?7h\x1b[?0c\x1b[?25h" + move(5, 17));
  EXPECT_EQ(restoreSequence(CursorShapes::None, true, 25, 80),
            "\x1b[0m\x1b[?7h\x1b[?25h" + move(25, 80));
  // Row 0 and column 0 ask for no final move. With the flag false nothing about the shape is sent,
  // and the cursor is still shown again.
  EXPECT_EQ(restoreSequence(CursorShapes::None, false, 0, 0), "\x1b[0m\x1b[?7h\x1b[?25h");
  // The terminal's own reset (xterm's is a steady block), and nothing of the
  // shape where the program never changed it.
  CursorShapes described{"\x1b[4 q", "\x1b[2 q", "\x1b[2 q"};
  EXPECT_EQ(restoreSequence(described, true, 0, 0), "\x1b[0m\x1b[?7h\x1b[2 q\x1b[?25h");
  EXPECT_EQ(restoreSequence(described, false, 0, 0), "\x1b[0m\x1b[?7h\x1b[?25h");
  EXPECT_EQ(restoreSequence(CursorShapes::Decscusr, false, 0, 0), "\x1b[0m\x1b[?7h\x1b[?25h");
}

TEST(TerminalOutputTest, StartSequenceSetsTheKeypadModeAndTurnsAutowrapOff) {
  // Autowrap goes off because a character in the last cell, row 25, column 80, could otherwise
  // wrap and scroll the screen.
  EXPECT_EQ(startSequence(), "\x1b[?1l\x1b>\x1b[?7l");
  // The first string belongs to the start and the second to the restoring, where it goes out
  // before the cursor is shown.
  KeypadMode keypad{"\x1b[?1h\x1b=", "\x1b[?1l\x1b>"};
  EXPECT_EQ(startSequence(keypad), "\x1b[?1h\x1b=\x1b[?7l");
  EXPECT_EQ(restoreSequence(CursorShapes::None, false, 2, 3, keypad),
            "\x1b[0m\x1b[?7h\x1b[?1l\x1b>\x1b[?25h" + move(2, 3));
}

TEST(TerminalOutputTest, TooSmallNoticeSaysTheSizeNeededAndTheSizeNow) {
  // The arguments are rows, then columns, while the text names the columns first. At 24 by 80 just
  // one row is lacking.
  std::string notice = tooSmallNotice(24, 80);
  EXPECT_TRUE(notice.starts_with("\x1b[?25l\x1b[0m\x1b[H\x1b[2J")) << notice;
  EXPECT_NE(notice.find("Please enlarge the window" + move(2, 1) + "to 80 columns and 25 rows." +
                        move(3, 1) + "It has 80 columns and 24 rows." + move(4, 1) + "q leaves."),
            std::string::npos)
      << notice;
  EXPECT_NE(tooSmallNotice(10, 45).find("It has 45 columns and 10 rows."), std::string::npos);
  // Ties the constant to the text: the row before kNoticeNextRow has to be one the notice moves
  // to.
  EXPECT_NE(notice.find(move(kNoticeNextRow - 1, 1)), std::string::npos);
  expectNoStrayControls(notice);
}

TEST(TerminalOutputTest, CursorShapesFromTerm) {
  struct Case {
    const char* term;
    CursorShapes shapes;
  };
  // Plain "rxvt" gets no shapes while "rxvt-unicode-256color" does, so matching on "rxvt" alone
  // would be too wide. Unknown and empty names get none, since such a terminal might print the
  // sequence as text.
  const Case cases[] = {
      {"linux", CursorShapes::LinuxConsole},
      {"xterm", CursorShapes::Decscusr},
      {"xterm-256color", CursorShapes::Decscusr},
      {"tmux-256color", CursorShapes::Decscusr},
      {"screen", CursorShapes::Decscusr},
      {"screen.xterm-256color", CursorShapes::Decscusr},
      {"rxvt-unicode-256color", CursorShapes::Decscusr},
      {"vte-256color", CursorShapes::Decscusr},
      {"alacritty", CursorShapes::Decscusr},
      {"kitty", CursorShapes::Decscusr},
      {"xterm-kitty", CursorShapes::Decscusr},
      {"foot", CursorShapes::Decscusr},
      {"foot-extra", CursorShapes::Decscusr},
      {"wezterm", CursorShapes::Decscusr},
      {"vt100", CursorShapes::None},
      {"dumb", CursorShapes::None},
      {"rxvt", CursorShapes::None},
      {"", CursorShapes::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cursorShapesForTerm(c.term), c.shapes) << c.term;
  }
}

}  // namespace
}  // namespace vortim
