// The places of the shell's steps that can stop the run, shown in the fatal
// report as segment:offset.
#pragma once

#include <array>

#include "runtime/stops.h"

namespace vortim::location {

// The quit path.
inline constexpr ErrorLocation kSortCommand{0x1A00, 0x0130};
inline constexpr ErrorLocation kCopyCommand{0x1A00, 0x0174};

// Memory ran out anywhere: main turns every failed allocation into this one.
inline constexpr ErrorLocation kOutOfMemoryAnywhere{0x1000, 0x0007};

// Every place above, so that a test can check that no two are the same.
inline constexpr std::array kShellAll{kSortCommand, kCopyCommand, kOutOfMemoryAnywhere};

}  // namespace vortim::location
