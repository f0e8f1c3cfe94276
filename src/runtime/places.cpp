#include "runtime/places.h"

#include <array>

namespace vortim {

namespace {
constexpr std::array<std::string_view, 7> kPlaceFiles = {
    "shell/main.cpp", "shell/quit.cpp", "store/channels.cpp",  "store/scratch.cpp",
    "ops/create.cpp", "ops/edit.cpp",   "ops/record_pass.cpp",
};
}  // namespace

std::span<const std::string_view> placeFiles() { return kPlaceFiles; }

std::uint8_t placeFileNumber(std::string_view path) {
  std::size_t src = path.rfind("src/");
  if (src != std::string_view::npos) path.remove_prefix(src + 4);
  for (std::size_t i = 0; i < kPlaceFiles.size(); ++i) {
    if (kPlaceFiles[i] == path) return static_cast<std::uint8_t>(i + 1);
  }
  return 0xFF;
}

}  // namespace vortim
