// What the terminal shares with its signal handlers: the mode found at start,
// the raw mode, the bytes that put the terminal back, and the handlers for
// fatal, stop, continue and resize signals. Process-wide: one terminal at a
// time, driven from the one thread of the program.
#pragma once

#include <termios.h>

#include <string>

namespace vortim::terminal_signals {

// What the handlers write to the wake pipe.
constexpr char kWakeResized = 'W';
// Continued or taken back: the window may show anything now.
constexpr char kWakeRedraw = 'C';

// Installs the handlers for the terminal `ttyFd`, whose mode at start is
// `saved`; they report through `wakeFd` (non-blocking). Signals ignored on
// entry (nohup, a shell without job control) stay ignored.
void install(int ttyFd, int wakeFd, const termios& saved, const termios& raw);
// Puts back the handlers found by install().
void uninstall();

// The bytes sent just before the mode found at start is put back.
void setRestoreBytes(const std::string& bytes);

// Takes the terminal for the program in raw mode; false (errno set) when the
// mode cannot be set.
bool take();
// Hands it back: the restore bytes, then the mode found at start. With
// `dropKeys`, keys not yet read go too rather than to whoever reads next.
void handBack(bool dropKeys);

// True while raw mode is in force for the program.
bool rawActive();

// Called before waiting for keys. Where the program holds the terminal but
// raw mode is off (it was continued in the background, or a stop it could
// not catch let the shell set its own mode), takes raw mode back in the
// foreground and asks for a redraw; in the background, stops the process as
// a background read would, until fg continues it. False while the terminal
// is still not the program's (a stop was not possible).
bool retakeOrStop();

}  // namespace vortim::terminal_signals
