// The real terminal: /dev/tty in raw mode, the screen drawn at the top left
// of the window, keys decoded from whatever the terminal sends. Under job
// control it behaves as less and vim do: a SIGTSTP hands the terminal back
// and stops, a continue in the foreground takes it back and redraws, and
// waiting for keys in the background stops the program again.
#pragma once

#include <memory>

#include "host/clock/clock.h"
#include "host/descriptors/result.h"
#include "host/terminal/terminal.h"

namespace vortim {

class PosixTerminal final : public Terminal {
 public:
  // Opens /dev/tty, saves its mode, switches it to raw mode and installs the
  // handlers that put it back on every way out. Refused when there is no
  // terminal, or one that cannot place its cursor. Only one may exist at a
  // time.
  static Allowed<std::unique_ptr<PosixTerminal>> open(Clock& clock);
  // Puts the terminal back as found (see restore()).
  ~PosixTerminal() override;

  void present(const Screen& screen) override;
  Key readKey() override;
  bool waitForKeyDown(Milliseconds timeout) override;
  void discardKeys() override;
  void beep() override;

  // Hands the terminal over in the mode found at start (for a child
  // process), and takes it back afterwards, redrawing everything.
  void suspend() override;
  void resume() override;
  void writeBelowChildOutput(std::string_view line) override;

  // Puts the terminal back as found: its mode, attributes, autowrap, cursor
  // shape, cursor shown, and the cursor at the program's own position so
  // that the shell prompt follows the last line. Idempotent.
  void restore();

  struct State;

 private:
  explicit PosixTerminal(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vortim
