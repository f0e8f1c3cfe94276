// The line editor behind every prompt: one line of up to 255 bytes typed
// and edited at the console's cursor, with the PC keyboard's editing keys.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "console/console.h"

namespace vortim {

constexpr std::size_t kMaxInputLine = 255;

// Lets the operator type and edit one line starting at the cursor and
// returns it when Enter is pressed; the cursor then stands where the screen
// cursor was. Returns nullopt when Ctrl+C was pressed: the cursor then
// stands right behind the typed text, where the break notice belongs.
std::optional<std::string> editInputLine(Console& console);

}  // namespace vortim
