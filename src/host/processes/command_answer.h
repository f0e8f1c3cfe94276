// The answer a program gives on its standard streams when it is asked for
// help or a version rather than to run.
#pragma once

#include <cstdio>
#include <string_view>

namespace vortim {

// Writes `error` to `err`, then `output` to `out`, and flushes `out`. False
// when `out` did not take the output whole; `err` then says so, with the
// system's reason, behind "`program`: write error".
bool writeCommandAnswer(std::string_view program, std::FILE* out, std::FILE* err,
                        std::string_view output, std::string_view error);

}  // namespace vortim
