#include "ops/headers.h"

#include <initializer_list>
#include <iterator>

namespace vortim {

// "Vortim", "Database" and "Maker" in the FIGlet standard font at full width,
// one blank column between glyphs.
const ScreenHeader kTitleHeader{{
    std::string(70, '*'),
    R"hdr(                  __     __                 _     _             )hdr",
    R"hdr(                  \ \   / /   ___    _ __  | |_  (_)  _ __ ___  )hdr",
    R"hdr(                   \ \ / /   / _ \  | '__| | __| | | | '_ ` _ \ )hdr",
    R"hdr(                    \ V /   | (_) | | |    | |_  | | | | | | | |)hdr",
    R"hdr(                     \_/     \___/  |_|     \__| |_| |_| |_| |_|)hdr",
    std::string(63, ' '),
    R"hdr(            ____            _             _                     )hdr",
    R"hdr(           |  _ \    __ _  | |_    __ _  | |__     __ _   ___    ___ )hdr",
    R"hdr(           | | | |  / _` | | __|  / _` | | '_ \   / _` | / __|  / _ \)hdr",
    R"hdr(           | |_| | | (_| | | |_  | (_| | | |_) | | (_| | \__ \ |  __/)hdr",
    R"hdr(           |____/   \__,_|  \__|  \__,_| |_.__/   \__,_| |___/  \___|)hdr",
    std::string(69, ' '),
    R"hdr(                       __  __           _                  )hdr",
    R"hdr(                      |  \/  |   __ _  | | __   ___   _ __ )hdr",
    R"hdr(                      | |\/| |  / _` | | |/ /  / _ \ | '__|)hdr",
    R"hdr(                      | |  | | | (_| | |   <  |  __/ | |   )hdr",
    R"hdr(                      |_|  |_|  \__,_| |_|\_\  \___| |_|  )hdr",
    std::string(71, '*'),
    "",
}};

namespace {

// The word Record, shared by the three dialogue headers.
std::vector<std::string> withRecordBlock(std::vector<std::string> above,
                                         std::initializer_list<std::string> below) {
  static const char* const kRecordBlock[] = {
      R"hdr(                   ____                                     _ )hdr",
      R"hdr(                  |  _ \    ___    ___    ___    _ __    __| |)hdr",
      R"hdr(                  | |_) |  / _ \  / __|  / _ \  | '__|  / _` |)hdr",
      R"hdr(                  |  _ <  |  __/ | (__  | (_) | | |    | (_| |)hdr",
      R"hdr(                  |_| \_\  \___|  \___|  \___/  |_|     \__,_|)hdr",
  };
  above.insert(above.end(), std::begin(kRecordBlock), std::end(kRecordBlock));
  above.insert(above.end(), below);
  return above;
}

}  // namespace

// "Create a DB", "Edit a DB" and "Delete a DB" over "Record", in the same
// letters as the title.
const ScreenHeader kCreateHeader{withRecordBlock(
    {
        std::string(79, '*'),
        std::string(63, ' '),
        std::string(14, ' '),
        R"hdr(      ____                         _                          ____    ____  )hdr",
        R"hdr(     / ___|  _ __    ___    __ _  | |_    ___      __ _      |  _ \  | __ ) )hdr",
        R"hdr(    | |     | '__|  / _ \  / _` | | __|  / _ \    / _` |     | | | | |  _ \ )hdr",
        R"hdr(    | |___  | |    |  __/ | (_| | | |_  |  __/   | (_| |     | |_| | | |_) |)hdr",
        R"hdr(     \____| |_|     \___|  \__,_|  \__|  \___|    \__,_|     |____/  |____/ )hdr",
        std::string(76, ' '),
    },
    {std::string(80, ' '), std::string(79, '*') + ' ', ""})};

const ScreenHeader kEditHeader{withRecordBlock(
    {
        std::string(79, '*'),
        R"hdr(               _____       _   _   _                 ____    ____  )hdr",
        R"hdr(              | ____|   __| | (_) | |_      __ _    |  _ \  | __ ) )hdr",
        R"hdr(              |  _|    / _` | | | | __|    / _` |   | | | | |  _ \ )hdr",
        R"hdr(              | |___  | (_| | | | | |_    | (_| |   | |_| | | |_) |)hdr",
        R"hdr(              |_____|  \__,_| |_|  \__|    \__,_|   |____/  |____/ )hdr",
        std::string(67, ' '),
    },
    {std::string(65, ' '), std::string(79, '*'), ""})};

const ScreenHeader kDeleteHeader{withRecordBlock(
    {
        std::string(79, '*'),
        R"hdr(       ____           _          _                          ____    ____  )hdr",
        R"hdr(      |  _ \    ___  | |   ___  | |_    ___      __ _      |  _ \  | __ ))hdr",
        R"hdr(      | | | |  / _ \ | |  / _ \ | __|  / _ \    / _` |     | | | | |  _ \ )hdr",
        R"hdr(      | |_| | |  __/ | | |  __/ | |_  |  __/   | (_| |     | |_| | | |_) |)hdr",
        R"hdr(      |____/   \___| |_|  \___|  \__|  \___|    \__,_|     |____/  |____/ )hdr",
        std::string(74, ' '),
    },
    {"", std::string(79, '*'), ""})};

void drawHeader(Console& console, const ScreenHeader& header) {
  for (const std::string& line : header.lines) console.printItem(line, PrintSep::Newline);
}

}  // namespace vortim
