// What the system's terminal descriptions (terminfo, through ncurses'
// libtinfo) say of the terminal that TERM names: whether it can place the
// cursor, how it shapes the cursor, and the keys it declares.
#pragma once

#include <string>
#include <vector>

#include "host/keys/key_decoder.h"
#include "host/screen/terminal_output.h"

namespace vortim {

struct TerminalDescription {
  // False where the system has no description of TERM (or no TERM): then
  // nothing else here is known, and the built-in guesses stand.
  bool known = false;
  // The terminal can move its cursor to a row and column (terminfo's cup,
  // and it is no hard-copy terminal).
  bool addressable = true;
  // From Ss (set a shape, DECSCUSR's numbers) and Se (the terminal's own
  // shape back); empty strings where the description has no Ss.
  CursorShapes shapes;
  // The key strings the description declares, for the keys the program
  // knows; they are what the terminal sends in keypad-transmit mode.
  std::vector<KeyString> keys;
  // smkx and rmkx; empty where the description lacks either.
  KeypadMode keypad;
};

// Looks `term` up in the system's descriptions. Never writes to a terminal.
TerminalDescription describeTerminal(const std::string& term);

// The cursor shapes to use for `term`: the description's where there is
// one (the Linux console's own sequences where it names none), otherwise
// the guess by name.
CursorShapes cursorShapesFor(const TerminalDescription& description, const std::string& term);

}  // namespace vortim
