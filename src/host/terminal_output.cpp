/*
 * Turns screens into the escape sequences and bytes that draw them, returned as strings; nothing
 * here writes to a terminal or keeps state between calls. renderScreen compares the screen shown
 * last with the next one and appends only the moves, cells and cursor changes needed. It counts on
 * startSequence having turned autowrap off, which restoreSequence turns on again.
 */
#include "host/terminal_output.h"

#include "host/cp437.h"

namespace vortim {
namespace {

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

void appendMove(int row, int column, std::string& out) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(column);
  out += 'H';
}

// Every path must fill exactly one column, because renderScreen advances its cursor column by one
// for each cell.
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

void appendShape(CursorMark mark, CursorShapes shapes, std::string& out) {
  bool block = mark == CursorMark::Block;
  switch (shapes) {
    case CursorShapes::Decscusr:
      out += block ? "\x1b[2 q" : "\x1b[4 q";
      break;
    case CursorShapes::LinuxConsole:
      out += block ? "\x1b[?8c" : "\x1b[?2c";
      break;
    case CursorShapes::None:
      break;
  }
}

bool blankCell(std::uint8_t byte) { return byte == ' ' || byte == 0x00; }

}  // namespace

CursorShapes cursorShapesForTerm(std::string_view term) {
  if (term == "linux" || startsWith(term, "linux-")) return CursorShapes::LinuxConsole;
  for (std::string_view prefix : {"xterm", "tmux", "screen", "rxvt-unicode", "vte", "foot"}) {
    if (startsWith(term, prefix)) return CursorShapes::Decscusr;
  }
  // Matched whole, unlike the prefixes above; a name such as xterm-kitty is already caught there.
  for (std::string_view name : {"alacritty", "kitty", "wezterm"}) {
    if (term == name) return CursorShapes::Decscusr;
  }
  return CursorShapes::None;
}

std::string startSequence() { return "\x1b[?1l\x1b>\x1b[?7l"; }

// `previous` must be what the terminal still shows; null clears the window and draws everything.
std::string renderScreen(const Screen* previous, const Screen& next, GlyphMode glyphs,
                         CursorShapes shapes) {
  std::string out;
  bool full = previous == nullptr;
  bool wasVisible = !full && previous->mark != CursorMark::Hidden;
  bool visible = next.mark != CursorMark::Hidden;
  bool hidden = false;  // hidden by these bytes while cells are drawn
  if (full) {
    out += kHideCursor;
    out += "\x1b[0m\x1b[H\x1b[2J";
    hidden = true;
  }

  // The terminal's cursor after the last cell written; 0 when unknown. With
  // autowrap off it does not move past column 80.
  int cursorRow = full ? 1 : 0;
  int cursorColumn = full ? 1 : 0;
  bool wroteCells = false;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      std::uint8_t byte = next.at(row, column);
      // After the clear, blanks need no bytes. Otherwise the raw bytes are compared, so 0x00
      // turning into a space is sent though both look blank.
      bool changed = full ? !blankCell(byte) : byte != previous->at(row, column);
      if (!changed) continue;
      if (wasVisible && !hidden) {
        out += kHideCursor;
        hidden = true;
      }
      // Neighbours share one move: if only columns 5 and 6 of row 3 changed, ESC[3;5H goes out
      // once, then the two cells.
      if (row != cursorRow || column != cursorColumn) appendMove(row, column, out);
      appendCell(byte, glyphs, out);
      wroteCells = true;
      cursorRow = row;
      // After column 80 the position counts as unknown, so the next changed cell gets a move of
      // its own.
      cursorColumn = column < kScreenColumns ? column + 1 : 0;
    }
  }

  if (!visible) {
    if (wasVisible && !hidden) out += kHideCursor;
    return out;
  }
  bool moved =
      !full && (previous->markRow != next.markRow || previous->markColumn != next.markColumn);
  // Writing cells drags the cursor along, so it must be put back even when the mark did not move.
  if (full || wroteCells || moved || !wasVisible) appendMove(next.markRow, next.markColumn, out);
  if (full || !wasVisible || previous->mark != next.mark) appendShape(next.mark, shapes, out);
  if (hidden || !wasVisible) out += kShowCursor;
  return out;
}

std::string tooSmallNotice() {
  return "\x1b[?25l\x1b[0m\x1b[H\x1b[2JPlease enlarge the window\x1b[2;1Hto 80 columns and 25 "
         "rows.";
}

std::string restoreSequence(CursorShapes shapes, int row, int column) {
  std::string out = "\x1b[0m\x1b[?7h";
  if (shapes == CursorShapes::Decscusr) out += "\x1b[0 q";
  if (shapes == CursorShapes::LinuxConsole) out += "\x1b[?0c";
  out += kShowCursor;
  // Row 0 leaves the cursor where it is.
  if (row > 0) appendMove(row, column, out);
  return out;
}

}  // namespace vortim
