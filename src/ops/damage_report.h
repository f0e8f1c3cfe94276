// A database file with bytes behind its Ctrl-Z end mark is damaged: no step
// reads those bytes, so every step that would write the file refuses and
// says so instead of dropping them or writing among them.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "ops/program.h"
#include "store/record_line.h"

namespace vortim {

// What is wrong, in the report's own words, as the screen breaks it into
// two lines: "The database file db.fil is damaged: ..." (standard error
// joins them with a blank).
std::array<std::string, 2> damageWords(const HiddenBytes& hidden);
inline constexpr std::string_view kNothingChanged =
    "Nothing was changed, and nothing will be until the file is mended.";

// Clears the screen and says what is wrong, where, and how to look at it;
// comes back once the operator has pressed Enter.
void showDamageReport(Program& program, const HiddenBytes& hidden);

}  // namespace vortim
