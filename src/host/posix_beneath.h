// Which part of a host path lies below the folder that plays drive C: the
// path that the trust rule (drive_c_trust.h) then walks beneath it.
#pragma once

#include <optional>
#include <string>

namespace vortim {

// The part of `hostPath` below `folder` ("." for the folder itself), or
// nullopt when it does not lie below it. Compares the texts only.
std::optional<std::string> pathBelow(const std::string& hostPath, const std::string& folder);

}  // namespace vortim
