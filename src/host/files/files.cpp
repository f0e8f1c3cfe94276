/*
 * Tells by its shape alone whether a name belongs to a temporary for a given target.
 */
#include "host/files/files.h"

#include <algorithm>
#include <cctype>

namespace vortim {

bool temporaryNameMatches(std::string_view name, std::string_view targetName) {
  constexpr std::size_t kUniquePart = 6;
  // For "A.TXT" the name needs 5 + 2 + 6 = 13 characters, as in ".A.TXT.x7Kq2Z"; this keeps the
  // indexing below in range.
  if (name.size() != targetName.size() + 2 + kUniquePart) return false;
  if (name[0] != '.' || name.substr(1, targetName.size()) != targetName) return false;
  if (name[1 + targetName.size()] != '.') return false;
  std::string_view unique = name.substr(name.size() - kUniquePart);
  return std::all_of(unique.begin(), unique.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace vortim
