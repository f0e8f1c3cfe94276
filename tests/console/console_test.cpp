/*
 * Drives a Console over a fake terminal and a virtual clock, then reads back its rows, cursor and
 * scroll count, so no real time passes. Rows run from 1 to 25 and columns from 1 to 80. Line ends
 * scroll rows 1 to 24, while plain output on row 25 scrolls the whole screen. Two tests keep a
 * second console beside the first to prove that a bulk call leaves what the same number of single
 * calls leaves. The pause tests tie the tick count to the wait and to the keys that may end it.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_terminal.h"
#include "fakes/machine_test.h"

namespace vortim {
namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, and each of the later ones is built from
  // those above it, so this order must stay.
  FakeClock clock;
  FakeTerminal terminal{clock};
  Console console{terminal, clock};
};

TEST_F(ConsoleTest, IntegersPrintWithSignPositionAndTrailingBlank) {
  struct Case {
    std::int16_t value;
    const char* shown;
  };
  for (Case c : {Case{0, " 0 "}, Case{40, " 40 "}, Case{-5, "-5 "}, Case{32767, " 32767 "},
                 Case{-32768, "-32768 "}}) {
    // Clearing puts the cursor back in column 1, which the column check relies on: " 40 " is four
    // characters, so the cursor ends in column 5.
    console.clearScreen();
    console.printItem(c.value, PrintSep::Join);
    EXPECT_EQ(console.screen().rowText(1).substr(0, std::string(c.shown).size()), c.shown);
    EXPECT_EQ(console.column(), 1 + static_cast<int>(std::string(c.shown).size()));
  }
}

// From column 78 three columns are left, but " 40 " needs four with its trailing blank, so the
// whole item moves down. In the second half 43 + 40 is 83, more than 80. rowText gives a row
// without its trailing blanks, hence " 40".
TEST_F(ConsoleTest, ItemThatDoesNotFitStartsOnTheNextRow) {
  console.setCursor(1, 78);
  console.printItem(std::int16_t{40}, PrintSep::Join);
  EXPECT_EQ(console.rowText(2), " 40");

  console.clearScreen();
  console.printItem(std::string(43, 'a'), PrintSep::Join);
  console.printItem(std::string(40, 'b'), PrintSep::Join);
  EXPECT_EQ(console.rowText(1), std::string(43, 'a'));
  EXPECT_EQ(console.rowText(2), std::string(40, 'b'));
}

// An item longer than a row fits nowhere, so moving it down would gain nothing: at column 1 it
// starts in place and splits into 80 and 20.
TEST_F(ConsoleTest, LongItemAtColumnOneWrapsWithoutEmptyRow) {
  console.printItem(std::string(100, 'x'), PrintSep::Newline);
  EXPECT_EQ(console.rowText(1), std::string(80, 'x'));
  EXPECT_EQ(console.rowText(2), std::string(20, 'x'));
  EXPECT_EQ(console.row(), 3);
}

// A full row leaves its wrap pending, and the newline must use that up instead of adding a second
// row.
TEST_F(ConsoleTest, EightyCharacterLinesTakeOneRowEach) {
  console.printItem(std::string(80, '*'), PrintSep::Newline);
  console.printItem(std::string(80, '-'), PrintSep::Newline);
  EXPECT_EQ(console.rowText(1), std::string(80, '*'));
  EXPECT_EQ(console.rowText(2), std::string(80, '-'));
  EXPECT_EQ(console.row(), 3);
  EXPECT_EQ(console.column(), 1);
}

TEST_F(ConsoleTest, EmptyNewlineLeavesEmptyRowOnlyFromColumnOne) {
  console.printItem("", PrintSep::Newline);
  EXPECT_EQ(console.row(), 2);
  console.printItem("ab", PrintSep::Join);
  console.printItem("", PrintSep::Newline);
  EXPECT_EQ(console.row(), 3);
  EXPECT_EQ(console.rowText(2), "ab");
}

// Zones are 14 columns wide and start at 1, 15, 29, 43 and 57. From the last one the cursor goes
// to the next row, because the ten columns from 71 on are less than a zone. An empty item still
// uses up its zone.
TEST_F(ConsoleTest, NextZoneFollowsTheZoneRule) {
  // The delete screen's record: an empty first item, then the fields.
  console.printItem("", PrintSep::NextZone);
  EXPECT_EQ(console.column(), 15);
  console.printItem("SMITHJ", PrintSep::NextZone);
  EXPECT_EQ(console.column(), 29);
  console.printItem("BOB", PrintSep::NextZone);
  EXPECT_EQ(console.column(), 43);
  console.printItem("1234567890", PrintSep::NextZone);
  EXPECT_EQ(console.column(), 57);
  console.printItem("Springfiel", PrintSep::NextZone);
  EXPECT_EQ(console.row(), 2);
  EXPECT_EQ(console.column(), 1);
  EXPECT_EQ(console.rowText(1),
            "              SMITHJ        BOB           1234567890    Springfiel");

  console.setCursor(5, 57);
  console.printItem("", PrintSep::NextZone);
  EXPECT_EQ(console.row(), 6);
  EXPECT_EQ(console.column(), 1);
}

TEST_F(ConsoleTest, LineEndOnRow24ScrollsTheTextAreaOnly) {
  for (int r = 1; r <= 24; ++r) {
    console.setCursor(r, 1);
    console.writeText("row" + std::to_string(r));
  }
  console.lineEnd();
  EXPECT_EQ(console.rowText(1), "row2");
  // Read from row 23 on: the old row 24 moved up, the new row 24 is blank, and row 25 is as empty
  // as before.
  expectRows(console, 23, {"row24", "", ""});
  EXPECT_EQ(console.row(), 24);
}

// Every row named by its number, the cursor then at `row`, `column`.
void fillRows(Console& console, int row, int column) {
  for (int r = 1; r <= 25; ++r) {
    console.setCursor(r, 1);
    console.writeText("row" + std::to_string(r));
  }
  console.setCursor(row, column);
}

// The scroll count is compared too, since text alone can't tell runs apart: 25 and 700 line ends
// from row 1 both leave the text area blank.
void expectSameScreen(const Console& many, const Console& one) {
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(many.rowText(r), one.rowText(r)) << "row " << r;
  EXPECT_EQ(many.row(), one.row());
  EXPECT_EQ(many.column(), one.column());
  EXPECT_EQ(many.scrolls(), one.scrolls());
}

// Many line ends at once leave the screen, the cursor and the count of
// scrolls as that many single ones do, from any row.
TEST(ConsoleLineEnds, AsManySingleLineEnds) {
  for (int startRow : {1, 10, 24, 25}) {
    // From row 1, 23 line ends just reach row 24 and the 24th is the first to scroll. The counts
    // lie on both sides of that edge, and 0 must change nothing.
    for (std::uint64_t count : {0u, 1u, 14u, 23u, 24u, 25u, 700u}) {
      SCOPED_TRACE(std::to_string(startRow) + " " + std::to_string(count));
      FakeClock clock;
      FakeTerminal terminal{clock};
      Console one{terminal, clock};
      Console many{terminal, clock};
      for (Console* console : {&one, &many}) fillRows(*console, startRow, 7);
      for (std::uint64_t i = 0; i < count; ++i) one.lineEnd();
      many.lineEnds(count);
      expectSameScreen(many, one);
    }
  }
}

// Many printed lines at once leave what as many single prints leave, from
// any place of the cursor, a row part-filled included.
TEST(ConsolePrintLines, AsManySinglePrints) {
  for (auto [startRow, startColumn] : {std::pair{1, 1}, {10, 70}, {24, 1}, {24, 5}, {25, 1}}) {
    // The counts gather around one and two heights of the 24-row text area, where a bulk print
    // passes from keeping old rows to replacing them all.
    for (std::uint64_t count : {0u, 1u, 23u, 24u, 25u, 47u, 48u, 49u, 50u, 73u, 1000u}) {
      SCOPED_TRACE(std::to_string(startRow) + ":" + std::to_string(startColumn) + " " +
                   std::to_string(count));
      FakeClock clock;
      FakeTerminal terminal{clock};
      Console one{terminal, clock};
      Console many{terminal, clock};
      for (Console* console : {&one, &many}) fillRows(*console, startRow, startColumn);
      for (std::uint64_t i = 0; i < count; ++i) {
        // Neighbouring rows get different text, so a row left over or moved by the wrong distance
        // shows up in the comparison.
        one.printItem("line " + std::to_string(i % 3), PrintSep::Newline);
        many.printItem("line " + std::to_string(i % 3), PrintSep::Newline);
      }
      for (std::uint64_t i = 0; i < count; ++i) one.printItem("checking", PrintSep::Newline);
      many.printLines("checking", count);
      expectSameScreen(many, one);
    }
  }
}

// The 80th character doesn't scroll by itself. The cursor parks at kPendingWrapColumn, and the
// next character first scrolls, then lands in column 1 of row 24.
TEST_F(ConsoleTest, PendingWrapOnRow24ScrollsBeforeTheNextCharacter) {
  console.setCursor(24, 1);
  console.writeText(std::string(80, 'z'));
  EXPECT_EQ(console.column(), kPendingWrapColumn);
  EXPECT_EQ(console.rowText(24), std::string(80, 'z'));
  console.writeText("q");
  EXPECT_EQ(console.rowText(23), std::string(80, 'z'));
  EXPECT_EQ(console.rowText(24), "q");
  EXPECT_EQ(console.column(), 2);
}

TEST_F(ConsoleTest, ClearScreenBlanksAllRowsAndHomesTheCursor) {
  console.writePlain("\r\n");
  console.setCursor(25, 1);
  console.writePlain("bottom");
  console.setCursor(3, 3);
  console.writeText("x");
  console.clearScreen();
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(console.rowText(r), "");
  EXPECT_EQ(console.row(), 1);
  EXPECT_EQ(console.column(), 1);
}

// Unlike a line end on row 24, this scroll takes row 25 along: "last" moves up to row 24.
TEST_F(ConsoleTest, PlainLineFeedOnRow25ScrollsTheWholeScreen) {
  console.setCursor(1, 1);
  console.writeText("top");
  console.setCursor(25, 1);
  console.writePlain("last\r\n");
  EXPECT_EQ(console.rowText(24), "last");
  EXPECT_EQ(console.rowText(25), "");
  EXPECT_EQ(console.row(), 25);
}

// For 3 seconds, 54 + 0.6 rounds to 55; for 2, 36 + 0.4 rounds to 36. Zero and values from 131072
// up give 0 ticks, which pauseSeconds treats as a wait without limit.
TEST(PauseTicks, CountsEighteenTicksASecondPlusAFifthRounded) {
  struct Case {
    std::uint32_t seconds;
    std::uint64_t ticks;
  };
  for (Case c : {Case{1, 18}, Case{2, 36}, Case{3, 55}, Case{4, 73}, Case{5, 91}, Case{8, 146},
                 Case{131071, 2385492}, Case{0, 0}, Case{131072, 0}, Case{4000000000u, 0}}) {
    EXPECT_EQ(pauseTicks(c.seconds), c.ticks) << c.seconds;
  }
}

TEST_F(ConsoleTest, PauseLastsItsTicksOnTheVirtualClock) {
  for (std::uint32_t seconds : {1u, 3u, 5u}) {
    // The clock runs on from one pause to the next, so each is measured from its own start.
    std::uint64_t start = clock.ticks();
    console.pauseSeconds(seconds);
    EXPECT_EQ(clock.ticks() - start, pauseTicks(seconds)) << seconds;
  }
}

// The pause only notices the key and doesn't take it, so the next readKey still gets it.
TEST_F(ConsoleTest, KeyDuringPauseEndsItAndStaysWaiting) {
  terminal.typeAt(300, "c");
  console.pauseSeconds(5);
  EXPECT_EQ(clock.milliseconds(), 300u);
  EXPECT_EQ(terminal.readKey(), 'c');
}

TEST_F(ConsoleTest, KeysTypedBeforeThePauseDoNotEndIt) {
  terminal.type("x");
  std::uint64_t start = clock.ticks();
  console.pauseSeconds(1);
  EXPECT_EQ(clock.ticks() - start, 18u);
  EXPECT_EQ(terminal.readKey(), 'x');
}

TEST_F(ConsoleTest, PauseWithoutLimitWaitsForAKey) {
  terminal.typeAt(3600 * 1000, "k");
  console.pauseSeconds(0);
  EXPECT_EQ(clock.milliseconds(), 3600u * 1000);
  // Key times count from the clock's start, not from now. The first "k" is still unread here, and
  // as an old key it doesn't end this second pause.
  terminal.typeAt(7200 * 1000, "k");
  console.pauseSeconds(131072);
  EXPECT_EQ(clock.milliseconds(), 7200u * 1000);
}

// The mark is set before the pause, so the check proves that the pause hides it in the frame it
// sends out.
TEST_F(ConsoleTest, PauseShowsTheScreenWithTheMarkHidden) {
  console.writeText("shown");
  console.setMark(CursorMark::Underline);
  console.pauseSeconds(1);
  EXPECT_EQ(terminal.shown().rowText(1).substr(0, 5), "shown");
  EXPECT_EQ(terminal.shown().mark, CursorMark::Hidden);
}

}  // namespace
}  // namespace vortim
