// What a run killed while replacing a file of drive C leaves behind.
#pragma once

#include <string>

namespace vortim {

// Removes from the drive C held open as `driveFd` the regular files of the
// running user named as temporaries (temporaryNameMatches) of db.fil,
// ndb.fil or dbbkup.fil in wtools, and of COMMAND.COM or its marker at the
// root; symlinks and everything else stay. REQUIRES: the drive's lock is
// held, so that no running replacement loses its file.
void removeLeftoverTemporaries(int driveFd);

// removeLeftoverTemporaries of the drive C at `driveFolder`, opened for it.
void removeLeftoverTemporaries(const std::string& driveFolder);

}  // namespace vortim
