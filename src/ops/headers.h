// The constant large-letter headers that open every screen.
#pragma once

#include <span>
#include <string_view>

#include "console/console.h"

namespace vortim {

// Lines in order, each 0 to 80 printable characters; leading and trailing
// blanks belong to them. Constant data: no constructor runs at start-up.
struct ScreenHeader {
  std::span<const std::string_view> lines;
};

extern const ScreenHeader kTitleHeader;
// The headers of the create, edit and delete dialogues.
extern const ScreenHeader kCreateHeader;
extern const ScreenHeader kEditHeader;
extern const ScreenHeader kDeleteHeader;

// Prints the header's lines from the cursor, one row each.
void drawHeader(Console& console, const ScreenHeader& header);

}  // namespace vortim
