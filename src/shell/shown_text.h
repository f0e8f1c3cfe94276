// Text from outside (an argument, a folder name) echoed in a message.
#pragma once

#include <string>
#include <string_view>

namespace vortim {

// `text` with its control bytes as '?': they would drive the terminal.
std::string shownText(std::string_view text);

}  // namespace vortim
