// Prepares drive C for a new user, as an installer would, once.
#pragma once

#include <string>

namespace vortim {

// When nothing stands at `driveFolder` (a trailing slash is no part of its
// name): makes it, mode 0700, with the folder wtools holding an empty db.fil
// (0600) and the command interpreter found at `interpreter` copied to its
// root as COMMAND.COM; missing folders above it
// are made with mode 0700. The drive is built in a fresh private folder
// beside it and renamed into place, so it appears whole or not at all; when
// another run puts one there first, that one is used. On a failure the
// drive is not made, nothing built for it is left, and the message for the
// operator is returned; empty otherwise, also for an existing drive C, which
// is left as it is, so a removed wtools folder or db.fil stays removed.
// Something in the way that is not a missing name (a plain file above it, a
// folder that cannot be searched) is a failure.
std::string prepareDriveC(const std::string& driveFolder, const std::string& interpreter);

// Where the command interpreter for the program at `program` stands: in
// `helpers` (a folder relative to the program's own, as installed) when a
// regular file is there, else beside the program (a build tree) when one is
// there, else the installed place, which a failure then names.
std::string findInterpreterFor(const std::string& program, const std::string& helpers);

// findInterpreterFor the running program and the installed helpers folder;
// empty when the program's own path cannot be learnt.
std::string findInterpreter();

}  // namespace vortim
