// When the console's screen goes out to the terminal: at every wait, and
// during long output about every 30 ms counted from the first change not
// yet shown.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "fakes/fake_terminal.h"

namespace vortim {
namespace {

class ConsolePresentationTest : public ::testing::Test {
 protected:
  FakeClock clock;
  FakeTerminal terminal{clock};
  Console console{terminal, clock};

  void drawTwentyRows() {
    for (int row = 1; row <= 20; ++row)
      console.printItem("row " + std::to_string(row), PrintSep::Newline);
  }
};

TEST_F(ConsolePresentationTest, AScreenDrawnRightAfterAPauseGoesOutAsOneFrame) {
  console.pauseSeconds(1);
  console.clearScreen();
  drawTwentyRows();
  EXPECT_EQ(terminal.presents(), 1) << "a half-drawn frame went out";
  console.pauseSeconds(1);
  ASSERT_EQ(terminal.presents(), 2);
  EXPECT_EQ(terminal.shown().rowText(20).substr(0, 6), "row 20");
}

TEST_F(ConsolePresentationTest, LongOutputShowsItsProgressAboutEvery30Ms) {
  struct Case {
    int msPerLine;
    int lines;
    int frames;
  };
  // One line a millisecond: the first change at 1 ms is shown at 31, the
  // next at 32 is shown at 62, and so on.
  const Case cases[] = {{1, 100, 3}, {10, 10, 2}, {40, 5, 2}, {0, 1000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.msPerLine);
    // A console of its own for each case.
    struct {
      FakeClock clock;
      FakeTerminal terminal{clock};
      Console console{terminal, clock};
    } fresh;
    for (int line = 0; line < c.lines; ++line) {
      fresh.clock.advance(Milliseconds(c.msPerLine));
      fresh.console.printItem("checking records", PrintSep::Newline);
    }
    EXPECT_EQ(fresh.terminal.presents(), c.frames);
  }
}

TEST_F(ConsolePresentationTest, AChangeAfterAQuietSpellWaitsItsOwn30Ms) {
  console.printItem("shown", PrintSep::Newline);
  console.pauseSeconds(1);
  clock.advance(Milliseconds(5000));
  console.lineEnd();
  console.lineEnd();
  EXPECT_EQ(terminal.presents(), 1);
}

}  // namespace
}  // namespace vortim
