// Every question the program asks: a prompt, one edited line, one item.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "console/input_parser.h"
#include "console/stops.h"

namespace vortim {

// Shows `prompt`, "? " and reads a line until it gives exactly one item of
// `kind`; a line that does not is answered with "Redo from start" (after
// "Overflow" or "Type mismatch" where the number did not convert) and the
// prompt again. Ctrl+C ends the run through stops.stopOnBreak().
InputItem promptInput(Console& console, Stops& stops, std::string_view prompt, InputKind kind);

std::string promptText(Console& console, Stops& stops, std::string_view prompt);
float promptNumber(Console& console, Stops& stops, std::string_view prompt);

}  // namespace vortim
