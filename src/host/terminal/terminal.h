// The terminal the operator sits at: the screen it shows and the keys it
// sends. Abstract so that tests can script a session without a terminal.
#pragma once

#include <stdexcept>
#include <string_view>

#include "host/clock/clock.h"
#include "host/keys/key.h"
#include "host/screen/screen.h"

namespace vortim {

// The terminal hung up: there is no one left to show anything to.
struct TerminalClosed : std::runtime_error {
  TerminalClosed() : std::runtime_error("the terminal was closed") {}
};

// The operator ended the run at the notice that the window is too small.
// Not a failure: the run ends as a normal one does.
struct LeftAtNotice {};

// Waiting for keys throws TerminalClosed when the terminal hangs up, and
// std::runtime_error for any other failure of the terminal.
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
  // on, readKey throws LeftAtNotice.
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
