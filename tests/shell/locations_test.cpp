#include "ops/locations.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>

#include "shell/locations.h"
#include "store/locations.h"

namespace vortim {
namespace {

// Each layer's places, as the fatal report shows them; a layer that adds
// places adds its array here.
struct Layer {
  const char* name;
  std::span<const ErrorLocation> places;
};

const Layer kLayers[] = {
    {"shell", location::kShellAll},
    {"store", location::kStoreAll},
    {"ops", location::kOpsAll},
};

TEST(Locations, EveryFailingStepHasItsOwnPlace) {
  std::set<std::pair<int, int>> seen;
  for (const Layer& layer : kLayers) {
    for (ErrorLocation where : layer.places) {
      EXPECT_TRUE(seen.insert({where.segment, where.offset}).second)
          << layer.name << " " << formatLocation(where);
    }
  }
}

// The segment names the module, so two layers never share one.
TEST(Locations, NoSegmentServesTwoLayers) {
  std::map<int, std::string> owner;
  for (const Layer& layer : kLayers) {
    for (ErrorLocation where : layer.places) {
      auto [it, added] = owner.emplace(where.segment, layer.name);
      EXPECT_TRUE(added || it->second == layer.name)
          << formatLocation(where) << " of " << layer.name << " is in " << it->second << "'s";
    }
  }
}

}  // namespace
}  // namespace vortim
