// Every question the program asks: a prompt, one edited line, one item.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/input_parser.h"
#include "runtime/stops.h"

namespace vortim {

// Shows `prompt`, "? " and reads a line until it gives exactly one item of
// `kind`; a line that does not is answered with "Redo from start" (after
// "Overflow" or "Type mismatch" where the number did not convert) and the
// prompt again. Ctrl+C ends the run through stops.stopOnBreak().
InputItem promptInput(Console& console, Stops& stops, std::string_view prompt, InputKind kind);

// Gives the message for an item that the caller cannot take, or nothing.
using ItemCheck = std::function<std::optional<std::string_view>(const InputItem&)>;

// As above; an item that `check` refuses gets its message and "Redo from
// start" in the rows of a failed conversion, and the prompt again.
InputItem promptInput(Console& console, Stops& stops, std::string_view prompt, InputKind kind,
                      const ItemCheck& check);

// The typed text of a Text prompt.
std::string promptText(Console& console, Stops& stops, std::string_view prompt);

}  // namespace vortim
