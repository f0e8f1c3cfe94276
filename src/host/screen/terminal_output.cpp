#include "host/screen/terminal_output.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "host/code_page/cp437.h"

namespace vortim {
namespace {

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

void appendCell(std::uint8_t byte, GlyphMode glyphs, std::string& out) {
  if (byte >= 0x20 && byte <= 0x7e) {
    out += static_cast<char>(byte);
    return;
  }
  if (byte == 0x00) {
    out += ' ';
    return;
  }
  if (glyphs == GlyphMode::Ascii) {
    out += '?';
    return;
  }
  char32_t glyph = cp437ToUnicode(byte);
  // Whatever the table says, a C0 or C1 control must not reach the terminal.
  if (glyph < 0x20 || (glyph >= 0x7f && glyph <= 0x9f)) {
    out += '?';
    return;
  }
  appendUtf8(glyph, out);
}

void appendShape(CursorMark mark, const CursorShapes& shapes, std::string& out) {
  out += mark == CursorMark::Block ? shapes.block : shapes.underline;
}

bool blankCell(std::uint8_t byte) { return byte == ' ' || byte == 0x00; }

// Where the terminal's cursor stands while a frame is drawn. Column 0: not
// known, after a cell in column 80 (terminals differ there with autowrap
// off), though the row still is.
struct Pen {
  int row;
  int column;
};

// ESC [ n final, the parameter left out when it is 1 (its default).
std::string csi(int n, char final) {
  std::string out = "\x1b[";
  if (n != 1) out += std::to_string(n);
  out += final;
  return out;
}

std::string absoluteMove(int row, int column) {
  std::string out = "\x1b[";
  if (row != 1 || column != 1) out += std::to_string(row);
  if (column != 1) out += ';' + std::to_string(column);
  out += 'H';
  return out;
}

void keepShorter(std::string& best, std::string candidate) {
  if (candidate.size() < best.size()) best = std::move(candidate);
}

// Draws frames with the fewest bytes: cursor moves chosen by their length
// (relative, absolute, CR and LF, or rewriting cells the terminal already
// shows), erasing to the end of a row or of the screen where that is
// shorter than writing blanks.
class FrameWriter {
 public:
  FrameWriter(const Screen& shown, const Screen& next, GlyphMode glyphs, Pen pen)
      : shown_(shown), next_(next), glyphs_(glyphs), pen_(pen) {}

  const std::string& bytes() const { return out_; }
  Pen pen() const { return pen_; }

  // Every cell that differs from what the terminal shows.
  void drawChanges() {
    int lastRow = 0;
    for (int row = 1; row <= kScreenRows; ++row) {
      if (lastFilled(next_, row) > 0) lastRow = row;
    }
    bool clearBelow = false;
    for (int row = lastRow + 1; row <= kScreenRows; ++row)
      clearBelow |= lastFilled(shown_, row) > 0;
    if (lastRow == 0) {
      if (clearBelow) out_ += "\x1b[2J";
      return;
    }
    for (int row = 1; row <= lastRow; ++row) drawRow(row, clearBelow && row == lastRow);
  }

  void moveTo(int row, int column) {
    std::string move = cheapestMove(row, column);
    out_ += move;
    pen_ = {row, column};
  }

 private:
  static int lastFilled(const Screen& screen, int row) {
    for (int column = kScreenColumns; column >= 1; --column) {
      if (!blankCell(screen.at(row, column))) return column;
    }
    return 0;
  }

  bool changed(int row, int column) const {
    std::uint8_t now = next_.at(row, column);
    std::uint8_t before = shown_.at(row, column);
    return blankCell(now) ? !blankCell(before) : now != before;
  }

  // The row's changed cells, its tail past the last filled cell erased by
  // one sequence (to the end of the screen too with `clearBelow`) when
  // that is shorter than writing blanks over it.
  void drawRow(int row, bool clearBelow) {
    int filled = lastFilled(next_, row);
    bool tailToErase = clearBelow;
    for (int column = filled + 1; column <= kScreenColumns; ++column) {
      tailToErase |= changed(row, column);
    }
    FrameWriter cells = fork();
    cells.writeChanged(row, kScreenColumns);
    if (clearBelow && row < kScreenRows) cells.eraseFrom(row + 1, 1, "\x1b[J");
    if (tailToErase) {
      FrameWriter erased = fork();
      erased.writeChanged(row, filled);
      if (filled < kScreenColumns) {
        erased.eraseFrom(row, filled + 1, clearBelow ? "\x1b[J" : "\x1b[K");
      } else if (clearBelow && row < kScreenRows) {
        erased.eraseFrom(row + 1, 1, "\x1b[J");
      }
      if (erased.out_.size() < cells.out_.size()) {
        take(erased);
        return;
      }
    }
    take(cells);
  }

  // A writer that goes on from here with nothing written yet, to try a way.
  FrameWriter fork() const { return FrameWriter(shown_, next_, glyphs_, pen_); }
  void take(const FrameWriter& tried) {
    out_ += tried.out_;
    pen_ = tried.pen_;
  }

  void writeChanged(int row, int lastColumn) {
    for (int column = 1; column <= lastColumn; ++column) {
      if (!changed(row, column)) continue;
      if (pen_.row != row || pen_.column != column) moveTo(row, column);
      appendCell(next_.at(row, column), glyphs_, out_);
      pen_.column = column < kScreenColumns ? column + 1 : 0;
    }
  }

  void eraseFrom(int row, int column, std::string_view erase) {
    moveTo(row, column);
    out_ += erase;
  }

  // The cells of `row` from `from` up to `to` as one byte each, if each is
  // plain ASCII: writing what the terminal already shows moves the cursor.
  std::optional<std::string> bridge(int row, int from, int to) const {
    std::string text;
    for (int column = from; column < to; ++column) {
      std::uint8_t byte = next_.at(row, column);
      if (blankCell(byte)) {
        text += ' ';
      } else if (byte < 0x7f && byte >= 0x20) {
        text += static_cast<char>(byte);
      } else if (glyphs_ == GlyphMode::Ascii) {
        text += '?';
      } else {
        return std::nullopt;
      }
    }
    return text;
  }

  // Along the pen's row from column `from` (0: not known) to `to`.
  std::string alongRow(int row, int from, int to) const {
    if (from == to) return {};
    std::string best = csi(to, 'G');
    std::string fromStart = "\r";
    if (to > 1) {
      std::string forward = csi(to - 1, 'C');
      if (auto text = bridge(row, 1, to); text && text->size() < forward.size()) forward = *text;
      fromStart += forward;
    }
    keepShorter(best, fromStart);
    if (from > 0 && from < to) {
      keepShorter(best, csi(to - from, 'C'));
      if (auto text = bridge(row, from, to)) keepShorter(best, *text);
    }
    if (from > to) keepShorter(best, csi(from - to, 'D'));
    return best;
  }

  std::string cheapestMove(int row, int column) const {
    if (pen_.row == row) return alongRow(row, pen_.column, column);
    std::string best = absoluteMove(row, column);
    if (row > pen_.row) {
      std::string down(static_cast<std::size_t>(row - pen_.row) + 1, '\n');
      down.front() = '\r';
      keepShorter(best, down + alongRow(row, 1, column));
      keepShorter(best, csi(row - pen_.row, 'B') + alongRow(row, pen_.column, column));
    } else {
      keepShorter(best, csi(pen_.row - row, 'A') + alongRow(row, pen_.column, column));
    }
    keepShorter(best, csi(row, 'd') + alongRow(row, pen_.column, column));
    return best;
  }

  const Screen& shown_;
  const Screen& next_;
  GlyphMode glyphs_;
  Pen pen_;
  std::string out_;
};

}  // namespace

CursorShapes cursorShapesForTerm(std::string_view term) {
  if (term == "linux" || startsWith(term, "linux-")) return CursorShapes::LinuxConsole;
  for (std::string_view prefix : {"xterm", "tmux", "screen", "rxvt-unicode", "vte", "foot"}) {
    if (startsWith(term, prefix)) return CursorShapes::Decscusr;
  }
  for (std::string_view name : {"alacritty", "kitty", "wezterm"}) {
    if (term == name) return CursorShapes::Decscusr;
  }
  return CursorShapes::None;
}

std::string startSequence(const KeypadMode& keypad) {
  return (keypad.on.empty() ? std::string("\x1b[?1l\x1b>") : keypad.on) + "\x1b[?7l";
}

std::string renderScreen(const Screen* previous, const Screen& next, GlyphMode glyphs,
                         const CursorShapes& shapes) {
  static const Screen kBlank;
  constexpr std::string_view kClear = "\x1b[0m\x1b[H\x1b[2J";
  bool full = previous == nullptr;
  bool wasVisible = !full && previous->mark != CursorMark::Hidden;
  bool visible = next.mark != CursorMark::Hidden;

  // From a known screen, the changes alone, or the window cleared and drawn
  // anew if that is shorter. Either way the cursor ends at the mark.
  FrameWriter changes(full ? kBlank : *previous, next, glyphs,
                      full ? Pen{1, 1} : Pen{previous->markRow, previous->markColumn});
  changes.drawChanges();
  FrameWriter cleared(kBlank, next, glyphs, Pen{1, 1});
  if (!full) {
    cleared.drawChanges();
    full = kClear.size() + cleared.bytes().size() < changes.bytes().size();
  }
  FrameWriter& drawn = full && previous ? cleared : changes;
  std::string body = drawn.bytes();
  drawn.moveTo(next.markRow, next.markColumn);
  std::string toMark = drawn.bytes().substr(body.size());

  std::string out;
  // Text typed at a shown cursor needs no hiding: the cursor moves with it.
  // Anything else would show the cursor moving about while cells are drawn.
  bool moves = std::any_of(body.begin(), body.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  bool hide = full || (wasVisible && (moves || !visible));
  if (hide) out += kHideCursor;
  if (full) out += kClear;
  out += body;
  out += toMark;
  if (!visible) return out;
  if (full || !wasVisible || previous->mark != next.mark) appendShape(next.mark, shapes, out);
  if (hide || !wasVisible) out += kShowCursor;
  return out;
}

std::string tooSmallNotice(int rows, int columns) {
  return "\x1b[?25l\x1b[0m\x1b[H\x1b[2JPlease enlarge the window\x1b[2;1Hto 80 columns and 25 "
         "rows.\x1b[3;1HIt has " +
         std::to_string(columns) + " columns and " + std::to_string(rows) +
         " rows.\x1b[4;1Hq leaves.";
}

std::string restoreSequence(const CursorShapes& shapes, bool shapeChanged, int row, int column,
                            const KeypadMode& keypad) {
  std::string out = "\x1b[0m\x1b[?7h";
  if (shapeChanged) out += shapes.reset;
  out += keypad.off;
  out += kShowCursor;
  if (row > 0) out += "\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H';
  return out;
}

}  // namespace vortim
