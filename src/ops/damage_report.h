// A database file with bytes behind its Ctrl-Z end mark is damaged: no step
// reads those bytes, so every step that would write the file refuses and
// says so instead of dropping them or writing among them.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "ops/program.h"
#include "store/channels.h"

namespace vortim {

// What is wrong, in the report's own words, as the screen breaks it into
// two lines: "The database file db.fil is damaged: ..." (standard error
// joins them with a blank).
std::array<std::string, 2> damageWords(const HiddenBytes& hidden);
inline constexpr std::string_view kNothingChanged =
    "Nothing was changed, and nothing will be until the file is mended.";

// The report of a file that begins with a UTF-8 byte-order mark, as the
// screen shows it.
inline constexpr std::array<std::string_view, 6> kUtf8ExportWords{
    "The database file db.fil is damaged: it begins with a UTF-8 byte-order mark,",
    "so it looks like a UTF-8 export of another tool, not a file in the character",
    "set of this program. Nothing was changed, and nothing will be until it is",
    "converted. Once the program has ended, move the file aside and bring its",
    "records in with:  vortim --import FILE  (CSV in UTF-8, with the header row",
    "that vortim --export csv writes); see what is wrong with:  vortim --check",
};

// Clears the screen and says what is wrong, where, and how to look at it;
// comes back once the operator has pressed Enter.
void showDamageReport(Program& program, const HiddenBytes& hidden);
void showDamageReport(Program& program, const FileDamage& damage);

}  // namespace vortim
