// A database file with bytes behind its Ctrl-Z end mark is damaged: no step
// reads those bytes, so every step that would write the file refuses and
// says so instead of dropping them or writing among them.
#pragma once

#include "ops/program.h"
#include "store/channels.h"

namespace vortim {

// Clears the screen and says what is wrong, where, and how to look at it;
// comes back once the operator has pressed Enter.
void showDamageReport(Program& program, const HiddenBytes& hidden);
void showDamageReport(Program& program, const FileDamage& damage);

}  // namespace vortim
