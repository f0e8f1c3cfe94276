/*
 * Strips the drive folder's text from the front of a host path, leaving a relative path that can
 * be walked from that folder.
 */
#include "host/posix_beneath.h"

#include <string_view>

namespace vortim {

std::optional<std::string> pathBelow(const std::string& hostPath, const std::string& folder) {
  std::string root = folder;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (root.empty()) return std::nullopt;
  std::string_view rest = hostPath;
  if (root != "/") {
    if (!rest.starts_with(root)) return std::nullopt;
    rest.remove_prefix(root.size());
  }
  // The match must end at a slash: with root "/a/b", "/a/bc" leaves "c" and is refused.
  if (!rest.empty() && rest[0] != '/') return std::nullopt;
  if (root == "/" && rest.empty()) return std::nullopt;
  while (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
  return rest.empty() ? std::string(".") : std::string(rest);
}

}  // namespace vortim
