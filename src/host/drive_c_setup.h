// Prepares drive C for a new user, as an installer would, once.
#pragma once

#include <string>

namespace vortim {

// When `driveFolder` does not exist yet: creates it (mode 0700) with the
// folder wtools and puts the command interpreter found at `interpreter` at
// its root as COMMAND.COM. An existing drive C is left as it is, so a
// removed wtools folder stays removed. Returns a message for the operator
// when something could not be prepared, empty otherwise.
std::string prepareDriveC(const std::string& driveFolder, const std::string& interpreter);

// The command interpreter built beside the running program.
std::string interpreterBesideProgram();

}  // namespace vortim
