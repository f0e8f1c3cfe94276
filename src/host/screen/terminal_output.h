// The bytes that make a terminal show a Screen. Pure: no I/O, so what goes
// to the terminal is checked byte for byte in tests.
#pragma once

#include <string>
#include <string_view>

#include "host/screen/screen.h"

namespace vortim {

// How cell bytes are shown: as the code page 437 glyphs in UTF-8, or, where
// the terminal does not speak UTF-8, printable ASCII as is and '?' otherwise.
enum class GlyphMode { Utf8, Ascii };

// How the terminal is told the shape of its cursor: the bytes for an
// underline, for a block, and for the terminal's own shape back. Empty
// strings where the terminal has no shapes.
struct CursorShapes {
  std::string underline;
  std::string block;
  std::string reset;

  bool empty() const { return underline.empty() && block.empty(); }
  bool operator==(const CursorShapes&) const = default;

  static const CursorShapes Decscusr;
  static const CursorShapes LinuxConsole;
  static const CursorShapes None;
};
inline const CursorShapes CursorShapes::Decscusr{"\x1b[4 q", "\x1b[2 q", "\x1b[0 q"};
inline const CursorShapes CursorShapes::LinuxConsole{"\x1b[?2c", "\x1b[?8c", "\x1b[?0c"};
inline const CursorShapes CursorShapes::None{};

// The shapes guessed from the name alone, for a TERM without a description.
CursorShapes cursorShapesForTerm(std::string_view term);

// How keys are asked for: in the terminal's keypad-transmit mode (terminfo's
// smkx, and rmkx to leave it), so that keys arrive as its description
// declares them; with none, in their normal forms.
struct KeypadMode {
  std::string on;
  std::string off;
};

// Sent once when the program takes the terminal (and again when it takes it
// back): the keypad mode, autowrap off.
std::string startSequence(const KeypadMode& keypad = {});

// The fewest bytes found that take the terminal from showing `previous` to
// showing `next`, cursor mark included; the terminal's cursor is left at
// the mark's place, where the next frame starts from. With no `previous`
// (contents unknown) the window is cleared and drawn whole. Cell bytes
// never reach the terminal as control characters.
std::string renderScreen(const Screen* previous, const Screen& next, GlyphMode glyphs,
                         const CursorShapes& shapes);

// Shown in place of the screen while the window, of `rows` by `columns`,
// is smaller than 80x25: the size needed, the size it has, and how to leave.
std::string tooSmallNotice(int rows, int columns);
// Where the terminal's cursor is left below the notice.
constexpr int kNoticeNextRow = 5;

// Puts the terminal back as the shell expects it: attributes off, autowrap
// on, the terminal's own cursor shape where `shapeChanged` (nothing of the
// shape otherwise), keypad-transmit mode left, cursor shown at `row`,
// `column` (from 1; a row of 0 leaves the cursor where it is).
std::string restoreSequence(const CursorShapes& shapes, bool shapeChanged, int row, int column,
                            const KeypadMode& keypad = {});

}  // namespace vortim
