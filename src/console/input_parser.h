// Turns a typed line into the one item a prompt asked for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/number_syntax.h"

namespace vortim {

enum class InputKind { Text, Number };

struct InputItem {
  std::string text;  // for Text
  float number = 0;  // for Number
  // Set when a number did not convert ("Overflow", "Type mismatch").
  NumberFailure failure = NumberFailure::None;
  // The character standing behind the item; nullopt at the end of the line.
  // Anything but the end makes the prompt ask again.
  std::optional<char> behind;
};

// Pure; never fails. Both `failure` and `behind` are filled in, so the
// caller decides which message a line that has both gets. A number that
// failed is 0.
InputItem parseInputItem(std::string_view line, InputKind kind);

}  // namespace vortim
