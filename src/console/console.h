// The program's screen and its output rules: writing characters, line ends
// with scrolling, printed items with their fit and zone rules, clearing, and
// timed pauses that a key press ends early.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/clock/clock.h"
#include "host/screen/screen.h"
#include "host/terminal/terminal.h"
#include "runtime/stops.h"

namespace vortim {

// What printItem does after its item.
enum class PrintSep { Newline, Join, NextZone };

// Rows 1 to 24 are the text area; row 25 is never written by ordinary
// output. The cursor column may be 81: the row is full and a wrap is pending.
constexpr int kTextAreaRows = 24;
constexpr int kPendingWrapColumn = kScreenColumns + 1;
constexpr int kPrintZoneWidth = 14;

// Ticks that a pause of `seconds` lasts; 0 means no limit (wait for a key).
std::uint64_t pauseTicks(std::uint32_t seconds);

// The fatal report is written on it too (ReportScreen).
class Console final : public ReportScreen {
 public:
  Console(Terminal& terminal, Clock& clock);

  // The character rule, character by character: a pending wrap first ends
  // the line, then the byte goes into the cell and the column moves on.
  void writeText(std::string_view text);
  // Column 1 of the next row; on row 24 the text area scrolls instead.
  void lineEnd();
  // As lineEnd `count` times, in one step.
  void lineEnds(std::uint64_t count);
  // Prints a text unchanged, or an integer as sign position, digits and one
  // blank; an item that does not fit in the rest of the row starts on the
  // next one (unless the cursor is at column 1).
  void printItem(std::string_view text, PrintSep sep);
  void printItem(std::int16_t value, PrintSep sep);
  // As printItem(text, PrintSep::Newline) `count` times, in one step.
  void printLines(std::string_view text, std::uint64_t count);
  // Blanks all 25 rows and puts the cursor at row 1, column 1.
  void clearScreen();
  // Waits `seconds` (in ticks) or until a key goes down; the key stays
  // waiting for the next line entry.
  void pauseSeconds(std::uint32_t seconds);

  // Waits `ms` whatever keys are pressed meanwhile; they stay waiting.
  void waitMilliseconds(std::uint64_t ms) override;

  // Plain console output, used by the fatal report: CR to column 1, LF one
  // row down, and a LF on row 25 scrolls the whole screen, row 25 included.
  void writePlain(std::string_view text) override;

  int row() const { return row_; }
  int column() const { return column_; }
  // For the line editor, which redraws its line from any position.
  void setCursor(int row, int column);
  // Counts every scroll of the text area, so that the line editor can follow
  // its line up the screen.
  std::uint64_t scrolls() const { return scrolls_; }

  void setMark(CursorMark mark) override { mark_ = mark; }
  // Shows the screen as it is now.
  void present() override;

  const Screen& screen() const { return screen_; }
  // The row's text without trailing blanks, for tests and reports.
  std::string rowText(int row) const;
  Terminal& terminal() override { return terminal_; }

 private:
  void scrollTextArea();
  // The screen now differs from what was last shown.
  void noteChange();
  // During long output the screen is shown about every 30 ms.
  void presentNowAndThen();

  Terminal& terminal_;
  Clock& clock_;
  Screen screen_;
  int row_ = 1;
  int column_ = 1;
  CursorMark mark_ = CursorMark::Hidden;
  std::uint64_t scrolls_ = 0;
  bool unshown_ = false;
  std::uint64_t firstUnshownMs_ = 0;
};

}  // namespace vortim
