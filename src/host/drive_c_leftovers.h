// What a run killed while replacing a data file leaves behind.
#pragma once

#include <string>

namespace vortim {

// Removes from wtools of the drive C at `driveFolder` the regular files
// named as temporaries of db.fil, ndb.fil or dbbkup.fil
// (temporaryNameMatches); symlinks and everything else stay. REQUIRES: the
// drive's lock is held, so that no running replacement loses its file.
void removeLeftoverTemporaries(const std::string& driveFolder);

}  // namespace vortim
