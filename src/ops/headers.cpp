/*
 * Builds the large-letter screen headers at compile time and prints them line by line. The title
 * is a plain list of lines; the create, edit and delete headers each wrap their own upper and
 * lower lines around one shared block, so a change to that block shows in all three. The public
 * headers are only spans over these arrays, and drawHeader walks whichever one it is given.
 */
#include "ops/headers.h"

#include <array>
#include <cstddef>

namespace vortim {

namespace {

// The stock from which stars() cuts its rules; a row of blanks below does the same for blanks().
// Both are views into literals, so a cut piece copies nothing and stays valid for the whole run.
constexpr std::string_view kStars =
    "********************************************************************************";
constexpr std::string_view kBlanks =
    "                                                                                ";
// substr shortens a count beyond the end without an error, so a stock row that lost a character
// would quietly narrow the full-width lines. This stops the build instead.
static_assert(kStars.size() == kScreenColumns && kBlanks.size() == kScreenColumns);

// The count must lie between 0 and kScreenColumns; a larger one yields just the full row.
constexpr std::string_view stars(std::size_t count) { return kStars.substr(0, count); }
constexpr std::string_view blanks(std::size_t count) { return kBlanks.substr(0, count); }

// "Vortim", "Database" and "Maker" in the FIGlet standard font at full width,
// one blank column between glyphs.
constexpr std::string_view kTitleLines[] = {
    stars(70),
    R"hdr(                  __     __                 _     _             )hdr",
    R"hdr(                  \ \   / /   ___    _ __  | |_  (_)  _ __ ___  )hdr",
    R"hdr(                   \ \ / /   / _ \  | '__| | __| | | | '_ ` _ \ )hdr",
    R"hdr(                    \ V /   | (_) | | |    | |_  | | | | | | | |)hdr",
    R"hdr(                     \_/     \___/  |_|     \__| |_| |_| |_| |_|)hdr",
    blanks(63),
    R"hdr(            ____            _             _                     )hdr",
    R"hdr(           |  _ \    __ _  | |_    __ _  | |__     __ _   ___    ___ )hdr",
    R"hdr(           | | | |  / _` | | __|  / _` | | '_ \   / _` | / __|  / _ \)hdr",
    R"hdr(           | |_| | | (_| | | |_  | (_| | | |_) | | (_| | \__ \ |  __/)hdr",
    R"hdr(           |____/   \__,_|  \__|  \__,_| |_.__/   \__,_| |___/  \___|)hdr",
    blanks(69),
    R"hdr(                       __  __           _                  )hdr",
    R"hdr(                      |  \/  |   __ _  | | __   ___   _ __ )hdr",
    R"hdr(                      | |\/| |  / _` | | |/ /  / _ \ | '__|)hdr",
    R"hdr(                      | |  | | | (_| | |   <  |  __/ | |   )hdr",
    R"hdr(                      |_|  |_|  \__,_| |_|\_\  \___| |_|  )hdr",
    stars(71),
    "",
};

// The word Record, shared by the three dialogue headers.
constexpr std::array<std::string_view, 5> kRecordBlock = {
    R"hdr(                   ____                                     _ )hdr",
    R"hdr(                  |  _ \    ___    ___    ___    _ __    __| |)hdr",
    R"hdr(                  | |_) |  / _ \  / __|  / _ \  | '__|  / _` |)hdr",
    R"hdr(                  |  _ <  |  __/ | (__  | (_) | | |    | (_| |)hdr",
    R"hdr(                  |_| \_\  \___|  \___|  \___/  |_|     \__,_|)hdr",
};

// Joins the three parts into one array whose length is part of its type. The sizes are deduced
// from the std::to_array arguments, so adding a line to a header needs no count changed by hand.
// For the create header that is 9 above, 5 shared and 3 below, 17 lines in all.
template <std::size_t Above, std::size_t Below>
constexpr std::array<std::string_view, Above + kRecordBlock.size() + Below> withRecordBlock(
    const std::array<std::string_view, Above>& above,
    const std::array<std::string_view, Below>& below) {
  // The braces matter: a constexpr function needs the array filled before C++20, and they leave
  // every view empty until the loops overwrite it.
  std::array<std::string_view, Above + kRecordBlock.size() + Below> lines{};
  // Runs on through all three loops, so each part starts where the one before ended. With 7 lines
  // above, the shared block takes indexes 7 to 11 and the lower part starts at 12.
  std::size_t n = 0;
  for (std::string_view line : above) lines[n++] = line;
  for (std::string_view line : kRecordBlock) lines[n++] = line;
  for (std::string_view line : below) lines[n++] = line;
  return lines;
}

// "Create a DB", "Edit a DB" and "Delete a DB" over "Record", in the same
// letters as the title.
constexpr auto kCreateLines = withRecordBlock(
    std::to_array<std::string_view>({
        stars(79),
        blanks(63),
        blanks(14),
        R"hdr(      ____                         _                          ____    ____  )hdr",
        R"hdr(     / ___|  _ __    ___    __ _  | |_    ___      __ _      |  _ \  | __ ) )hdr",
        R"hdr(    | |     | '__|  / _ \  / _` | | __|  / _ \    / _` |     | | | | |  _ \ )hdr",
        R"hdr(    | |___  | |    |  __/ | (_| | | |_  |  __/   | (_| |     | |_| | | |_) |)hdr",
        R"hdr(     \____| |_|     \___|  \__,_|  \__|  \___|    \__,_|     |____/  |____/ )hdr",
        blanks(76),
    }),
    std::to_array<std::string_view>(
        {blanks(80),
         "******************************************************************************* ", ""}));

// Seven lines above, five shared and three below make 15. The closing empty string gives one empty
// row between the rule and whatever is printed next.
constexpr auto kEditLines = withRecordBlock(
    std::to_array<std::string_view>({
        stars(79),
        R"hdr(               _____       _   _   _                 ____    ____  )hdr",
        R"hdr(              | ____|   __| | (_) | |_      __ _    |  _ \  | __ ) )hdr",
        R"hdr(              |  _|    / _` | | | | __|    / _` |   | | | | |  _ \ )hdr",
        R"hdr(              | |___  | (_| | | | | |_    | (_| |   | |_| | | |_) |)hdr",
        R"hdr(              |_____|  \__,_| |_|  \__|    \__,_|   |____/  |____/ )hdr",
        blanks(67),
    }),
    std::to_array<std::string_view>({blanks(65), stars(79), ""}));

// Also 15 lines. The row under the shared block is an empty string where the edit header has
// blanks(65); on a screen just cleared, as beginRecordPass leaves it, the two look alike.
constexpr auto kDeleteLines = withRecordBlock(
    std::to_array<std::string_view>({
        stars(79),
        R"hdr(       ____           _          _                          ____    ____  )hdr",
        R"hdr(      |  _ \    ___  | |   ___  | |_    ___      __ _      |  _ \  | __ ))hdr",
        R"hdr(      | | | |  / _ \ | |  / _ \ | __|  / _ \    / _` |     | | | | |  _ \ )hdr",
        R"hdr(      | |_| | |  __/ | | |  __/ | |_  |  __/   | (_| |     | |_| | | |_) |)hdr",
        R"hdr(      |____/   \___| |_|  \___|  \__|  \___|    \__,_|     |____/  |____/ )hdr",
        blanks(74),
    }),
    std::to_array<std::string_view>({"", stars(79), ""}));

}  // namespace

// constinit makes the build fail if one of these ever needs run-time initialisation. The extern
// declarations in headers.h give them external linkage, which a const at namespace scope would
// otherwise lack. Each span refers to an array above, which must therefore keep static storage.
constinit const ScreenHeader kTitleHeader{kTitleLines};
constinit const ScreenHeader kCreateHeader{kCreateLines};
constinit const ScreenHeader kEditHeader{kEditLines};
constinit const ScreenHeader kDeleteHeader{kDeleteLines};

// Neither clears the screen nor moves the cursor, so a caller that wants the header on an empty
// screen clears it first, as beginRecordPass does.
void drawHeader(Console& console, const ScreenHeader& header) {
  for (std::string_view line : header.lines) console.printItem(line, PrintSep::Newline);
}

}  // namespace vortim
