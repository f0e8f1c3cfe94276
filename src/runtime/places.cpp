#include "runtime/places.h"

namespace vortim {

namespace {

// Two sites at one address could not be told apart in a report.
constexpr bool everyAddressIsOnce() {
  for (const SiteAddress& a : kSiteAddresses) {
    if (a.unit == 0 || a.unit == 0xFF) return false;
    int same = 0;
    for (const SiteAddress& b : kSiteAddresses) {
      if (a.unit == b.unit && a.offset == b.offset) ++same;
    }
    if (same != 1) return false;
  }
  return true;
}
static_assert(everyAddressIsOnce(), "a stop site's address is taken twice, or its unit is 0 or FF");

constexpr bool everyFlowIsOnce() {
  for (std::uint8_t a : flow::kAll) {
    int same = 0;
    for (std::uint8_t b : flow::kAll) same += a == b;
    if (same != 1) return false;
  }
  return true;
}
static_assert(everyFlowIsOnce(), "two flows share a number");

}  // namespace

}  // namespace vortim
