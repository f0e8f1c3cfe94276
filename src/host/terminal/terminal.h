// The terminal the operator sits at: the screen it shows and the keys it
// sends. Abstract so that tests can script a session without a terminal.
#pragma once

#include <string>
#include <string_view>

#include "host/clock/clock.h"
#include "host/keys/key.h"
#include "host/screen/screen.h"

namespace vortim {

// The terminal ended the run from inside a wait for keys (or while being
// taken back after a command). Thrown, because no caller of a wait could go
// on: it unwinds to the end of the run, which closes the files.
struct TerminalEnded {
  enum class Why {
    Left,    // the operator left at the notice that the window is too small:
             // not a failure, the run ends as a normal one does
    Closed,  // it hung up: no one is left to show anything to
    Failed,  // the system failed it; `cause` says how
  };
  Why why;
  std::string cause;
};

// Waiting for keys throws TerminalEnded.
class Terminal {
 public:
  virtual ~Terminal() = default;

  // Makes the terminal show `screen`, cursor mark included. Only what
  // changed since the last call is sent.
  virtual void present(const Screen& screen) = 0;

  // Takes the next key in the order typed, waiting as long as it takes.
  // Keys typed ahead (during a pause, before a prompt) come first. Keys
  // typed while the window is too small to show the screen are held until
  // it is shown again, except a leaving key (q, Esc, Ctrl+C...): from then
  // on, readKey throws TerminalEnded (Left).
  virtual Key readKey() = 0;

  // Waits at most `timeout` for a key to go down. Keys typed before the
  // call, or while the window is too small to show the screen, do not
  // count. Returns true when one went down; it stays queued for readKey().
  // After a leaving key at the notice, returns true at once.
  virtual bool waitForKeyDown(Milliseconds timeout) = 0;

  // Drops every key typed so far and not yet read.
  virtual void discardKeys() = 0;

  // Sounds the bell for a refused key.
  virtual void beep() = 0;

  // Hands the terminal over in the mode found at start, for a child
  // process, and takes it back afterwards (everything is drawn anew).
  virtual void suspend() = 0;
  virtual void resume() = 0;

  // Right after resume(): writes `line` on a row of its own below what the
  // child left on the window, which stays until the next present().
  virtual void writeBelowChildOutput(std::string_view line) = 0;
};

}  // namespace vortim
