// What a refusal or a failure says, for a test to compare: empty when there
// is none.
#pragma once

#include <optional>
#include <string>

#include "host/descriptors/result.h"

namespace vortim {

inline std::string refusalText(const Allowed<>& allowed) {
  return allowed ? std::string() : allowed.error().text();
}
inline std::string refusalText(const std::optional<Refusal>& refusal) {
  return refusal ? refusal->text() : std::string();
}
inline std::string failureText(const HostStatus& status) {
  return status ? std::string() : describe(status.error());
}

}  // namespace vortim
