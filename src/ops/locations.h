// The places of the dialogues' steps that can stop the run.
#pragma once

#include <array>

#include "runtime/stops.h"

namespace vortim::location {

// The hours are checked at their prompt, so these stops cannot happen; the
// conversion still names its place.
inline constexpr ErrorLocation kCreateHours{0x3100, 0x02A4};
inline constexpr ErrorLocation kEditHours{0x3200, 0x0318};

inline constexpr std::array kOpsAll{kCreateHours, kEditHours};

}  // namespace vortim::location
