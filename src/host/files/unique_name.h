// The random part of a temporary's name, so that two runs (or a run and a
// leftover) never pick the same one.
#pragma once

#include <string>

namespace vortim {

// Six letters and digits from the system's random source.
std::string uniqueNamePart();

}  // namespace vortim
