// Prepares drive C for a new user, as an installer would, once.
#pragma once

#include <string>
#include <string_view>

#include "host/descriptors/result.h"

namespace vortim {

// Beside COMMAND.COM: what the copies of the command interpreter that this
// program placed there look like, so that a copy of its own is told from a
// COMMAND.COM that someone else put there.
inline constexpr std::string_view kInterpreterMarkerName = ".vortim-interpreter";

// When nothing stands at `driveFolder` (a trailing slash is no part of its
// name): makes it, mode 0700, with the folder wtools holding an empty file
// named `database` (0600; none when empty) and the command interpreter found at `interpreter`
// copied to its root as COMMAND.COM, with its marker; missing folders above it are made with mode
// 0700. The drive is built in a fresh private folder beside it and renamed into place, so it
// appears whole or not at all; when another run puts one there first, that one is used. On a
// failure the drive is not made, nothing built for it is left, and the failure says what could not
// be done. An existing drive C is left as it is, so a removed wtools folder or database stays
// removed. Something in the way that is not a missing name (a plain file above it, a folder that
// cannot be searched) is a failure.
HostStatus prepareDriveC(const std::string& driveFolder, const std::string& interpreter,
                         std::string_view database);

// When the COMMAND.COM of the drive C held open as `driveFd` is a copy that
// this program placed there (its marker says so) and the interpreter at
// `interpreter` differs from it, replaces it with a copy of that one
// (a temporary beside it, synced, renamed over it), so that an upgrade
// reaches a prepared drive. A COMMAND.COM that the program did not place is
// never touched. On a failure the old copy stays. REQUIRES: the drive was checked and its lock is
// held.
HostStatus refreshInterpreter(int driveFd, const std::string& driveFolder,
                              const std::string& interpreter);

// True when the program open as `programFd` is, byte for byte, a copy of
// the command interpreter that this program placed on the drive C held open
// as `driveFd` (its marker names it).
bool isPlacedInterpreter(int driveFd, int programFd);

// Where the command interpreter for the program at `program` stands: in
// `helpers` (a folder relative to the program's own, as installed) when a
// regular file is there, else beside the program (a build tree) when one is
// there, else the installed place, which a failure then names.
std::string findInterpreterFor(const std::string& program, const std::string& helpers);

// findInterpreterFor the running program and the installed helpers folder;
// empty when the program's own path cannot be learnt.
std::string findInterpreter();

}  // namespace vortim
