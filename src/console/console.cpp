#include "console/console.h"

#include <algorithm>
#include <string>

namespace vortim {

namespace {
constexpr std::uint32_t kUnlimitedPauseSeconds = 131072;
constexpr std::uint64_t kPresentIntervalMs = 30;
// Long enough to stand for "no limit" without overflowing a deadline.
constexpr Milliseconds kForever(7LL * 24 * 3600 * 1000);
}  // namespace

std::uint64_t pauseTicks(std::uint32_t seconds) {
  if (seconds == 0 || seconds >= kUnlimitedPauseSeconds) return 0;
  std::uint64_t q = seconds / 5;
  if (seconds % 5 == 3 || seconds % 5 == 4) ++q;
  return 18ULL * seconds + q;
}

Console::Console(Terminal& terminal, Clock& clock) : terminal_(terminal), clock_(clock) {}

void Console::writeText(std::string_view text) {
  if (!text.empty()) noteChange();
  for (char c : text) {
    if (column_ == kPendingWrapColumn) lineEnd();
    screen_.at(row_, column_) = static_cast<std::uint8_t>(c);
    ++column_;
  }
}

void Console::lineEnd() {
  noteChange();
  column_ = 1;
  if (row_ < kTextAreaRows) {
    ++row_;
  } else {
    scrollTextArea();
  }
  presentNowAndThen();
}

void Console::lineEnds(std::uint64_t count) {
  if (count == 0) return;
  noteChange();
  column_ = 1;
  if (row_ < kTextAreaRows) {
    auto down = static_cast<int>(std::min(count, static_cast<std::uint64_t>(kTextAreaRows - row_)));
    row_ += down;
    count -= static_cast<std::uint64_t>(down);
  }
  // Past a full text area of scrolls the area stays blank: only the count
  // goes on.
  std::uint64_t moved = std::min(count, static_cast<std::uint64_t>(kTextAreaRows));
  for (std::uint64_t i = 0; i < moved; ++i) scrollTextArea();
  scrolls_ += count - moved;
  presentNowAndThen();
}

void Console::scrollTextArea() {
  for (int r = 1; r < kTextAreaRows; ++r)
    screen_.cells[Screen::index(r)] = screen_.cells[Screen::index(r + 1)];
  screen_.cells[Screen::index(kTextAreaRows)].fill(' ');
  ++scrolls_;
}

void Console::printLines(std::string_view text, std::uint64_t count) {
  // Two text areas of lines scroll away everything before them, so only
  // those last lines are written; the earlier ones only move the cursor.
  constexpr std::uint64_t kLast = 2 * kTextAreaRows;
  if (count == 0) return;
  printItem(text, PrintSep::Newline);
  --count;
  if (count > kLast) {
    lineEnds(count - kLast);
    count = kLast;
  }
  for (; count > 0; --count) printItem(text, PrintSep::Newline);
}

void Console::printItem(std::string_view text, PrintSep sep) {
  int length = static_cast<int>(text.size());
  if (column_ != 1 && length > kPendingWrapColumn - column_) lineEnd();
  writeText(text);
  switch (sep) {
    case PrintSep::Newline:
      lineEnd();
      break;
    case PrintSep::Join:
      break;
    case PrintSep::NextZone: {
      int n = kPrintZoneWidth - (column_ - 1) % kPrintZoneWidth;
      if (kPendingWrapColumn - column_ >= n + kPrintZoneWidth) {
        writeText(std::string(static_cast<std::size_t>(n), ' '));
      } else {
        lineEnd();
      }
      break;
    }
  }
}

void Console::printItem(std::int16_t value, PrintSep sep) {
  std::string formatted = value < 0 ? "-" : " ";
  int magnitude = value < 0 ? -static_cast<int>(value) : value;
  formatted += std::to_string(magnitude);
  formatted += ' ';
  printItem(formatted, sep);
}

void Console::clearScreen() {
  noteChange();
  screen_.clear();
  row_ = 1;
  column_ = 1;
}

void Console::pauseSeconds(std::uint32_t seconds) {
  mark_ = CursorMark::Hidden;
  present();
  std::uint64_t limit = pauseTicks(seconds);
  if (limit == 0) {
    while (!terminal_.waitForKeyDown(kForever)) {
    }
    return;
  }
  // Counting from the tick now under way, so the wait may fall short of
  // `limit` ticks by up to one tick.
  std::uint64_t end = clock_.ticks() + limit;
  while (clock_.ticks() < end) {
    Milliseconds left = std::max(clock_.timeUntilTick(end), Milliseconds(1));
    if (terminal_.waitForKeyDown(left)) return;
  }
}

void Console::waitMilliseconds(std::uint64_t ms) {
  std::uint64_t end = clock_.milliseconds() + ms;
  while (clock_.milliseconds() < end) {
    terminal_.waitForKeyDown(Milliseconds(end - clock_.milliseconds()));
  }
}

void Console::writePlain(std::string_view text) {
  if (!text.empty()) noteChange();
  for (char c : text) {
    if (c == '\r') {
      column_ = 1;
    } else if (c == '\n') {
      if (row_ < kScreenRows) {
        ++row_;
      } else {
        for (int r = 1; r < kScreenRows; ++r)
          screen_.cells[Screen::index(r)] = screen_.cells[Screen::index(r + 1)];
        screen_.cells[Screen::index(kScreenRows)].fill(' ');
      }
    } else {
      // Plain output wraps at the right edge at once: no pending column.
      if (column_ > kScreenColumns) {
        column_ = 1;
        writePlain("\n");
      }
      screen_.at(row_, column_) = static_cast<std::uint8_t>(c);
      ++column_;
    }
  }
}

void Console::setCursor(int row, int column) {
  row_ = std::clamp(row, 1, kScreenRows);
  column_ = std::clamp(column, 1, kPendingWrapColumn);
}

void Console::present() {
  screen_.markRow = row_;
  screen_.markColumn = std::min(column_, kScreenColumns);
  screen_.mark = mark_;
  terminal_.present(screen_);
  unshown_ = false;
}

void Console::noteChange() {
  if (unshown_) return;
  unshown_ = true;
  firstUnshownMs_ = clock_.milliseconds();
}

void Console::presentNowAndThen() {
  // Counted from the first change not yet shown, not from the last present:
  // after a pause, a screen drawn at once goes out whole at the next wait.
  if (unshown_ && clock_.milliseconds() - firstUnshownMs_ >= kPresentIntervalMs) present();
}

std::string Console::rowText(int row) const {
  std::string text = screen_.rowText(row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace vortim
