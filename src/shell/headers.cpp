#include "shell/headers.h"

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

}  // namespace vortim
