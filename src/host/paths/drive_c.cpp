/*
 * Works on path text and environment values alone and never asks the file system. driveCFolder
 * picks the folder and passes it through normalFolderPath; its result suits mapDrivePath, where an
 * empty folder likewise means no drive C. Both path functions cut the text at its separators and
 * join the parts again, and no state is kept between calls.
 */
#include "host/paths/drive_c.h"

#include <vector>

namespace vortim {

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Unset and empty look the same to the caller, so either one falls through to the next variable.
std::string nonEmpty(const EnvironmentLookup& lookup, const char* name) {
  std::optional<std::string> value = lookup(name);
  return value ? *value : std::string();
}

}  // namespace

std::string driveCFolder(const EnvironmentLookup& lookup) {
  if (std::string folder = nonEmpty(lookup, "VORTIM_DRIVE_C"); !folder.empty()) {
    return normalFolderPath(folder);
  }
  // A relative XDG_DATA_HOME is invalid and must be ignored.
  if (std::string data = nonEmpty(lookup, "XDG_DATA_HOME"); !data.empty() && data[0] == '/') {
    return normalFolderPath(data + "/vortim/drive_c");
  }
  if (std::string home = nonEmpty(lookup, "HOME"); !home.empty()) {
    return normalFolderPath(home + "/.local/share/vortim/drive_c");
  }
  return {};
}

std::string normalFolderPath(std::string_view path) {
  if (path.empty()) return {};
  std::string normal(path.starts_with('/') ? 1 : 0, '/');
  while (!path.empty()) {
    size_t end = path.find('/');
    std::string_view part = path.substr(0, end);
    path.remove_prefix(end == std::string_view::npos ? path.size() : end + 1);
    if (part.empty() || part == ".") continue;
    // The slash goes in before a part, never after one, so none is left trailing: "/a//b/./" grows
    // as "/", "/a", "/a/b".
    if (!normal.empty() && normal.back() != '/') normal += '/';
    normal += part;
  }
  // A relative path of nothing but "." parts is the current folder.
  return normal.empty() ? "." : normal;
}

MappedPath mapDrivePath(std::string_view path, std::string_view driveFolder) {
  if (driveFolder.empty()) return {.hostPath = {}, .unknownDrive = true};
  // A NUL would cut the host path short, perhaps right behind a "..".
  path = path.substr(0, path.find('\0'));
  if (path.size() >= 2 && path[1] == ':' && isLetter(path[0])) {
    if (path[0] != 'c' && path[0] != 'C') return {.hostPath = {}, .unknownDrive = true};
    path.remove_prefix(2);
  }

  // These views point into the caller's text, which must stay alive until they are joined below.
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    size_t end = path.find_first_of("\\/");
    std::string_view part = path.substr(0, end);
    path.remove_prefix(end == std::string_view::npos ? path.size() : end + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the root there is nothing to pop, so c:\..\..\x still maps to x directly below the
      // drive folder.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }

  std::string host(driveFolder);
  // back() needs a non-empty folder, which the first check ensures. With no parts the result keeps
  // this slash: "/d" and "c:\" give "/d/".
  if (host.back() != '/') host += '/';
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) host += '/';
    host += parts[i];
  }
  return {.hostPath = host, .unknownDrive = false};
}

}  // namespace vortim
