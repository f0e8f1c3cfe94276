// The constant large-letter headers that open every screen.
#pragma once

#include <string>
#include <vector>

namespace vortim {

// Lines in order, each 0 to 80 printable characters; leading and trailing
// blanks belong to them.
struct ScreenHeader {
  std::vector<std::string> lines;
};

extern const ScreenHeader kTitleHeader;
// The headers of the create, edit and delete dialogues.
extern const ScreenHeader kCreateHeader;
extern const ScreenHeader kEditHeader;
extern const ScreenHeader kDeleteHeader;

}  // namespace vortim
