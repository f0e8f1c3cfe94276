// Whether an existing drive C may be used: the program runs the interpreter
// at its root and writes social security numbers into its wtools folder.
#pragma once

#include <cstdint>
#include <string>

namespace vortim {

// Why the drive C at `driveFolder` must not be used, with the fix; empty
// when it may be. The folder, and wtools and COMMAND.COM in it where they
// exist, must belong to the user `owner` and not be writable by group or
// others (as OpenSSH checks its files), and the latter two must not lead out
// of the folder. A missing folder passes: the run's own "Path not found"
// tells of it. Only looks.
std::string distrustOfDriveC(const std::string& driveFolder, std::uint32_t owner);

// The user the program runs as (its effective user id).
std::uint32_t runningUser();

}  // namespace vortim
