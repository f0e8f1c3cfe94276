/*
 * Compares the exact strings sent to a terminal for given screens. renderScreen takes the screen
 * shown before and the one wanted now, and returns the moves, characters and cursor changes
 * between them; a null first screen asks for a full redraw. The diff is right only if the first
 * screen is what the terminal really shows. Other tests cover the sequences sent at the start and
 * at the end, the notice for a small window, and the guess of cursor shapes from the terminal's
 * name.
 */
#include "host/terminal_output.h"

#include <gtest/gtest.h>

#include <string>

#include "host/cp437.h"

namespace vortim {
namespace {

// Row comes first and both count from 1, as in the Screen cells: move(5, 10) is ESC [5;10H.
std::string move(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

std::string utf8(char32_t character) {
  std::string out;
  appendUtf8(character, out);
  return out;
}

// Every byte below 0x20 or at 0x7F must be ESC starting one of ours.
void expectNoStrayControls(const std::string& out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for controls below
    // 0x20; the cast prevents that.
    unsigned char byte = static_cast<unsigned char>(out[i]);
    if (byte == 0x1b) {
      // Guards the read of the next byte. ASSERT returns from this helper only, so the calling
      // test goes on.
      ASSERT_LT(i + 1, out.size());
      EXPECT_TRUE(out[i + 1] == '[' || out[i + 1] == '>') << "at " << i;
      continue;
    }
    EXPECT_FALSE(byte < 0x20 || byte == 0x7f) << "control byte " << int(byte) << " at " << i;
  }
}

TEST(TerminalOutputTest, UnchangedScreenSendsNothing) {
  Screen screen;
  screen.at(3, 7) = 'x';
  EXPECT_EQ(renderScreen(&screen, screen, GlyphMode::Utf8, CursorShapes::Decscusr), "");
  screen.mark = CursorMark::Underline;
  // A visible cursor makes no difference: without a change there is no hide and show around
  // nothing.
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
  after.at(25, 1) = 'f';
  // After "c" the cursor already stands on column 11, so "d" follows directly. Cell (25, 1) needs
  // its own move after (24, 80), because the cursor does not wrap to the next row while autowrap
  // is off, as startSequence leaves it.
  EXPECT_EQ(renderScreen(&before, after, GlyphMode::Utf8, CursorShapes::None),
            move(5, 10) + "cd" + move(24, 80) + "e" + move(25, 1) + "f");
}

TEST(TerminalOutputTest, DiffMovesAgainAfterAGap) {
  Screen before;
  Screen after = before;
  after.at(2, 1) = 'a';
  after.at(2, 3) = 'b';  // column 2 unchanged: not rewritten
  EXPECT_EQ(renderScreen(&before, after, GlyphMode::Ascii, CursorShapes::None),
            move(2, 1) + "a" + move(2, 3) + "b");
}

TEST(TerminalOutputTest, FullRedrawClearsAndDrawsEveryNonBlankCell) {
  Screen screen;
  screen.at(1, 1) = 'H';
  screen.at(1, 2) = 'i';
  screen.at(12, 40) = '*';
  screen.at(25, 80) = 'z';
  std::string out = renderScreen(nullptr, screen, GlyphMode::Utf8, CursorShapes::None);
  // The attributes are reset before the clear, since many terminals erase with the current
  // background colour. ESC [H has put the cursor at (1, 1), so "Hi" needs no move.
  EXPECT_EQ(out, "\x1b[?25l\x1b[0m\x1b[H\x1b[2J" + std::string("Hi") + move(12, 40) + "*" +
                     move(25, 80) + "z");
}

TEST(TerminalOutputTest, FullRedrawOfBlankScreenOnlyClears) {
  Screen screen;
  // Cells of a new Screen are blank, and the clear has already made them so.
  EXPECT_EQ(renderScreen(nullptr, screen, GlyphMode::Utf8, CursorShapes::None),
            "\x1b[?25l\x1b[0m\x1b[H\x1b[2J");
}

TEST(TerminalOutputTest, NoCellByteReachesTheTerminalAsAControl) {
  Screen screen;
  for (int byte = 0; byte < 256; ++byte) {
    // Lays the bytes out 80 to a row: byte 255 lands in row 4, column 16.
    screen.at(1 + byte / 80, 1 + byte % 80) = static_cast<std::uint8_t>(byte);
  }
  for (GlyphMode glyphs : {GlyphMode::Utf8, GlyphMode::Ascii}) {
    SCOPED_TRACE(glyphs == GlyphMode::Utf8 ? "utf8" : "ascii");
    std::string full = renderScreen(nullptr, screen, glyphs, CursorShapes::Decscusr);
    expectNoStrayControls(full);
    EXPECT_EQ(full.find('\a'), std::string::npos);
    EXPECT_EQ(full.find("\x1b\x1b"), std::string::npos);
    Screen blank;
    // The diff against a blank screen is checked too, since it leaves out the clear and places its
    // cells by moves.
    std::string diff = renderScreen(&blank, screen, glyphs, CursorShapes::Decscusr);
    expectNoStrayControls(diff);
  }
}

TEST(TerminalOutputTest, EscAndBelInCellsShowAsGlyphs) {
  Screen before;
  Screen after;
  after.at(1, 1) = 0x1b;
  after.at(1, 2) = 0x07;
  after.at(1, 3) = 0x00;
  // The zero byte looks like a blank but is stored as a different value, so the diff sends it, as
  // a space.
  EXPECT_EQ(renderScreen(&before, after, GlyphMode::Utf8, CursorShapes::None),
            move(1, 1) + utf8(cp437ToUnicode(0x1b)) + utf8(cp437ToUnicode(0x07)) + " ");
  EXPECT_EQ(renderScreen(&before, after, GlyphMode::Ascii, CursorShapes::None), move(1, 1) + "?? ");
}

TEST(TerminalOutputTest, GlyphModes) {
  struct Case {
    std::uint8_t byte;
    std::string utf8;
    std::string ascii;
  };
  // Bytes are CP437 codes. Printable ASCII is the same in both modes; the other bytes here have a
  // glyph in UTF-8 mode and become a question mark in ASCII mode, even 0xff, which looks empty.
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
              move(4, 4) + c.utf8);
    EXPECT_EQ(renderScreen(&before, after, GlyphMode::Ascii, CursorShapes::None),
              move(4, 4) + c.ascii);
  }
}

TEST(TerminalOutputTest, CursorMarkShapes) {
  struct Case {
    CursorShapes shapes;
    CursorMark mark;
    std::string shape;
  };
  // The shape sets differ in syntax as well as in number: DECSCUSR ends in "space q", the Linux
  // console's sequence in "c". With None the cursor is still placed and shown, but keeps whatever
  // shape the terminal has.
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
    Screen shown;
    shown.mark = c.mark;
    shown.markRow = 7;
    shown.markColumn = 12;
    // Show comes last, so the cursor does not flash up at its old place or in its old shape.
    EXPECT_EQ(renderScreen(&hidden, shown, GlyphMode::Utf8, c.shapes),
              move(7, 12) + c.shape + "\x1b[?25h");
    // Hiding needs neither a move nor a shape, as both are sent again at the next show.
    EXPECT_EQ(renderScreen(&shown, hidden, GlyphMode::Utf8, c.shapes), "\x1b[?25l");
    std::string full = renderScreen(nullptr, shown, GlyphMode::Utf8, c.shapes);
    EXPECT_TRUE(full.ends_with(move(7, 12) + c.shape + "\x1b[?25h")) << full;
  }
}

TEST(TerminalOutputTest, ShapeChangeWhileShownSendsOnlyTheShape) {
  Screen underline;
  underline.mark = CursorMark::Underline;
  underline.markRow = 3;
  underline.markColumn = 5;
  Screen block = underline;
  block.mark = CursorMark::Block;
  // Both screens have the mark at the same place, so there is no move and no hide either.
  EXPECT_EQ(renderScreen(&underline, block, GlyphMode::Utf8, CursorShapes::Decscusr), "\x1b[2 q");
  EXPECT_EQ(renderScreen(&block, underline, GlyphMode::Utf8, CursorShapes::LinuxConsole),
            "\x1b[?2c");
}

TEST(TerminalOutputTest, VisibleCursorIsHiddenWhileCellsAreDrawnAndPutBack) {
  Screen before;
  before.mark = CursorMark::Underline;
  before.markRow = 10;
  before.markColumn = 1;
  Screen after = before;
  after.at(10, 1) = 's';
  after.markColumn = 2;
  // Writing "s" leaves the cursor on column 2 already, yet the final move is sent. The shape is
  // not, because the mark was an underline before and still is.
  EXPECT_EQ(renderScreen(&before, after, GlyphMode::Utf8, CursorShapes::Decscusr),
            "\x1b[?25l" + move(10, 1) + "s" + move(10, 2) + "\x1b[?25h");

  Screen moved = before;
  moved.markColumn = 9;
  // With no cell to draw, a single move is enough and the cursor stays visible.
  EXPECT_EQ(renderScreen(&before, moved, GlyphMode::Utf8, CursorShapes::Decscusr), move(10, 9));
}

TEST(TerminalOutputTest, HiddenCursorStaysHiddenDuringOutput) {
  Screen before;
  Screen after;
  after.at(2, 2) = 'q';
  // Neither screen has a mark, so no hide comes before the cells and no show after them.
  EXPECT_EQ(renderScreen(&before, after, GlyphMode::Utf8, CursorShapes::Decscusr),
            move(2, 2) + "q");
}

TEST(TerminalOutputTest, RestoreSequence) {
  // Undoes what a session changed: attributes, autowrap, shape and visibility, then places the
  // cursor. The 0 in both shape sequences asks for the terminal's default.
  EXPECT_EQ(restoreSequence(CursorShapes::Decscusr, 24, 1),
            "\x1b[0m\x1b[?7h\x1b[0 q\x1b[?25h" + move(24, 1));
  EXPECT_EQ(restoreSequence(CursorShapes::LinuxConsole, 5, 17),
            "\x1b[0m\x1b[?7h\x1b[?0c\x1b[?25h" + move(5, 17));
  EXPECT_EQ(restoreSequence(CursorShapes::None, 25, 80), "\x1b[0m\x1b[?7h\x1b[?25h" + move(25, 80));
  // Rows and columns start at 1, so 0, 0 stands for no position and the move is left out.
  EXPECT_EQ(restoreSequence(CursorShapes::None, 0, 0), "\x1b[0m\x1b[?7h\x1b[?25h");
}

TEST(TerminalOutputTest, StartSequenceSetsNormalKeysAndTurnsAutowrapOff) {
  // Normal cursor keys, numeric keypad, autowrap off. restoreSequence turns only the autowrap back
  // on, with ?7h.
  EXPECT_EQ(startSequence(), "\x1b[?1l\x1b>\x1b[?7l");
}

TEST(TerminalOutputTest, TooSmallNoticeClearsAndHidesTheCursor) {
  std::string notice = tooSmallNotice();
  EXPECT_TRUE(notice.starts_with("\x1b[?25l\x1b[0m\x1b[H\x1b[2J")) << notice;
  EXPECT_NE(notice.find("80"), std::string::npos);
  EXPECT_NE(notice.find("25"), std::string::npos);
  // The notice's last line starts one row above kNoticeNextRow, so the constant has to follow when
  // the notice gains or loses a line.
  EXPECT_NE(notice.find(move(kNoticeNextRow - 1, 1)), std::string::npos);
  expectNoStrayControls(notice);
}

TEST(TerminalOutputTest, CursorShapesFromTerm) {
  struct Case {
    const char* term;
    CursorShapes shapes;
  };
  // Only the name counts here. Thus "screen" gets DECSCUSR, while cursorShapesFor gives it None
  // once its entry is found. Plain "rxvt" gets nothing although "rxvt-unicode-256color" does, so a
  // match on the first letters must not be widened to "rxvt".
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
