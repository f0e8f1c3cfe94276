// Keys as the program sees them, whatever terminal delivered them.
#pragma once

namespace vortim {

// Values 0 to 255 are character codes of code page 437 (control codes
// included: Ctrl+A is 1, Enter is 13, Esc is 27). Keys without a character
// code have the values from 256 on.
using Key = int;

constexpr Key kKeyUp = 256;
constexpr Key kKeyDown = 257;
constexpr Key kKeyLeft = 258;
constexpr Key kKeyRight = 259;
constexpr Key kKeyHome = 260;
constexpr Key kKeyEnd = 261;
constexpr Key kKeyInsert = 262;
constexpr Key kKeyDelete = 263;
constexpr Key kKeyPageUp = 264;
constexpr Key kKeyPageDown = 265;
constexpr Key kKeyCtrlLeft = 266;
constexpr Key kKeyCtrlRight = 267;
constexpr Key kKeyCtrlHome = 268;
constexpr Key kKeyCtrlEnd = 269;
constexpr Key kKeyCtrlPageUp = 270;
constexpr Key kKeyCtrlPageDown = 271;
constexpr Key kKeyShiftTab = 272;
// F1 is kKeyF1, F12 is kKeyF1 + 11.
constexpr Key kKeyF1 = 280;
// Shift, Ctrl or Alt with a function key.
constexpr Key kKeyModifiedFunction = 300;
// Alt with a letter, digit or other character.
constexpr Key kKeyAltCharacter = 301;
// A character typed that code page 437 does not have; the editor beeps.
constexpr Key kKeyRefused = 302;

inline bool isCharacterKey(Key key) { return key >= 0 && key <= 255; }

// q, Q, Esc, Ctrl+C and Ctrl+D: at the notice that the window is too
// small, they end the run.
inline bool leavesAtNotice(Key key) {
  constexpr Key kEsc = 27;
  constexpr Key kCtrlC = 3;
  constexpr Key kCtrlD = 4;
  return key == 'q' || key == 'Q' || key == kEsc || key == kCtrlC || key == kCtrlD;
}

}  // namespace vortim
