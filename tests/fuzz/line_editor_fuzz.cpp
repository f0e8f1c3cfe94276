// Drives the line editor with key sequences taken from the input, as many
// lines as the input gives, and checks what must hold whatever is typed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "console/line_editor.h"
#include "fakes/fake_host.h"
#include "host/keys/key.h"

namespace {

using vortim::Key;

constexpr Key kSpecial[] = {vortim::kKeyUp,           vortim::kKeyDown,
                            vortim::kKeyLeft,         vortim::kKeyRight,
                            vortim::kKeyHome,         vortim::kKeyEnd,
                            vortim::kKeyInsert,       vortim::kKeyDelete,
                            vortim::kKeyPageUp,       vortim::kKeyPageDown,
                            vortim::kKeyCtrlLeft,     vortim::kKeyCtrlRight,
                            vortim::kKeyCtrlHome,     vortim::kKeyCtrlEnd,
                            vortim::kKeyShiftTab,     vortim::kKeyF1,
                            vortim::kKeyF1 + 11,      vortim::kKeyRefused,
                            vortim::kKeyAltCharacter, vortim::kKeyModifiedFunction};

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vortim::FakeMachine machine;
  // A byte from 0xEC up is a key without a character code; 0xEB repeats the
  // previous key 40 times (long lines, scrolling); the rest are themselves.
  Key previous = 'a';
  for (std::size_t i = 0; i < size; ++i) {
    Key key = data[i];
    if (data[i] >= 0xEC) key = kSpecial[(data[i] - 0xEC) % std::size(kSpecial)];
    if (data[i] == 0xEB) {
      for (int n = 0; n < 40; ++n) machine.terminal.press(previous);
      continue;
    }
    machine.terminal.press(key);
    previous = key;
  }
  machine.console.setCursor(static_cast<int>(size % 24) + 1, static_cast<int>(size % 80) + 1);
  machine.run([&] {
    for (;;) {
      std::optional<std::string> line = vortim::editInputLine(machine.console);
      check(!line || line->size() <= vortim::kMaxInputLine);
      check(machine.console.row() >= 1 && machine.console.row() <= vortim::kTextAreaRows);
      check(machine.console.column() >= 1 &&
            machine.console.column() <= vortim::kPendingWrapColumn);
      machine.console.lineEnd();
    }
  });
  return 0;
}
