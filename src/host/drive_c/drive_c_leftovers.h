// What a run killed while replacing a file of drive C leaves behind.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vortim {

// Removes, beside each of `replacedFiles` (drive paths such as
// c:\wtools\db.fil) on the drive C held open as `driveFd`, and beside
// COMMAND.COM and its marker at the root, the regular files of the running
// user named as its temporaries (temporaryNameMatches); symlinks, other
// users' files and everything else stay. REQUIRES: the drive's lock is
// held, so that no running replacement loses its file.
void removeLeftoverTemporaries(int driveFd, std::span<const std::string_view> replacedFiles);

// removeLeftoverTemporaries of the drive C at `driveFolder`, opened for it.
void removeLeftoverTemporaries(const std::string& driveFolder,
                               std::span<const std::string_view> replacedFiles = {});

}  // namespace vortim
