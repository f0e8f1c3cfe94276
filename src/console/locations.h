// The place of every step that can stop the run, shown in the fatal report
// as segment:offset. The segment names the module, the offset the step, so
// each failing step has a pair of its own; add new steps here.
#pragma once

#include <array>

#include "console/stops.h"

namespace vortim::location {

// The quit path.
inline constexpr ErrorLocation kSortCommand{0x1A00, 0x0130};
inline constexpr ErrorLocation kCopyCommand{0x1A00, 0x0174};

// Memory ran out anywhere.
inline constexpr ErrorLocation kOutOfMemoryAnywhere{0x1000, 0x0007};

// Every location above, so that a test can check they differ.
inline constexpr std::array kAll{kSortCommand, kCopyCommand, kOutOfMemoryAnywhere};

}  // namespace vortim::location
