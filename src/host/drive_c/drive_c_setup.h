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
// name): makes it, with wtools, an empty `database` in it and a copy of the
// interpreter at `interpreter` as COMMAND.COM, as prepareDriveCIn
// (drive_c_preparation.h) does in the place that holdPlaceForDriveC gives.
HostStatus prepareDriveC(const std::string& driveFolder, const std::string& interpreter,
                         std::string_view database);

// True when the program open as `programFd` is, byte for byte, a copy of
// the command interpreter that this program placed on the drive C held open
// as `driveFd` (its marker names it).
bool isPlacedInterpreter(int driveFd, int programFd);

// Where the command interpreter for the program at `program` stands: in
// `helpers` (a folder relative to the program's own, as installed) when a
// program is there (or one that the trust rule refuses, so that the refusal
// is told), else beside the program (a build tree) likewise, else the
// installed place, which a failure then names.
std::string findInterpreterFor(const std::string& program, const std::string& helpers);

// findInterpreterFor the running program and the installed helpers folder;
// empty when the program's own path cannot be learnt.
std::string findInterpreter();

}  // namespace vortim
