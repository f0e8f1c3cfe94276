// Drive-letter paths and the folder that plays drive C.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vortim {

// The folder at the root of drive C that holds the data files and the lock.
inline constexpr char kDataFolder[] = "wtools";

// Looks up an environment variable; nullopt when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The folder that plays drive C: $VORTIM_DRIVE_C if set and not empty,
// else $XDG_DATA_HOME/vortim/drive_c when XDG_DATA_HOME is an absolute path,
// else $HOME/.local/share/vortim/drive_c; as normalFolderPath gives it. Empty
// when HOME is needed but unset or empty: there is then no drive C.
std::string driveCFolder(const EnvironmentLookup& lookup);

// `path` without repeated slashes, "." parts and trailing slashes
// ("/a//b/./" is "/a/b", "/" stays "/"). ".." parts stay: only the system
// knows where they lead.
std::string normalFolderPath(std::string_view path);

struct MappedPath {
  std::string hostPath;       // valid when !unknownDrive
  bool unknownDrive = false;  // a drive letter other than C, or no drive C folder
};

// Maps a path such as c:\wtools\db.fil or \COMMAND.COM to
// `driveFolder` + "/" + its folders joined by "/". Backslashes and slashes
// separate folders, the drive letter ignores case, a path without one is on
// drive C, the current folder of drive C is its root, "." and empty folders
// vanish, and ".." never climbs above the root. Names keep their case. The
// path ends at its first NUL byte, as the system's own path texts do. An
// empty `driveFolder` means there is no drive C: unknownDrive.
MappedPath mapDrivePath(std::string_view path, std::string_view driveFolder);

}  // namespace vortim
